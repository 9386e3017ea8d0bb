import { describe, expect, it } from 'vitest';
import { ACTIVE, createRowMarks, DRAGGING, DROP_TARGET, type Marks } from './rowMarks';

// Rows listening for their paths; each step sets some marks and says which
// rows must hear of it and the marks every row has afterwards.
describe('the marks of the tree rows', () => {
  const rows = ['/w/a.md', '/w/b.md', '/w/docs', '/w/docs/c.md', 'C:\\W\\D.md', '/w'];
  const steps: [string, Partial<Marks>, string[], Record<string, number>][] = [
    ['a file becomes active', { active: '/w/a.md' }, ['/w/a.md'], { '/w/a.md': ACTIVE }],
    ['another file: the old row and the new', { active: '/w/docs/c.md' }, ['/w/a.md', '/w/docs/c.md'], { '/w/docs/c.md': ACTIVE }],
    ['the same file again tells no row', { active: '/w/docs/c.md' }, [], { '/w/docs/c.md': ACTIVE }],
    ['a Windows path matches its row whatever its case and slashes', { active: 'c:/w/d.md/' }, ['/w/docs/c.md', 'C:\\W\\D.md'], { 'C:\\W\\D.md': ACTIVE }],
    ['a drag begins', { dragging: '/w/b.md' }, ['/w/b.md'], { 'C:\\W\\D.md': ACTIVE, '/w/b.md': DRAGGING }],
    ['over a folder', { dropDir: '/w/docs' }, ['/w/docs'], { 'C:\\W\\D.md': ACTIVE, '/w/b.md': DRAGGING, '/w/docs': DROP_TARGET }],
    ['on to the root (the head)', { dropDir: '/w' }, ['/w/docs', '/w'], { 'C:\\W\\D.md': ACTIVE, '/w/b.md': DRAGGING, '/w': DROP_TARGET }],
    ['the drag ends: both marks go in one step', { dragging: null, dropDir: null }, ['/w/b.md', '/w'], { 'C:\\W\\D.md': ACTIVE }],
    ['a row dragged onto itself carries both marks', { dragging: '/w/docs', dropDir: '/w/docs' }, ['/w/docs'], { 'C:\\W\\D.md': ACTIVE, '/w/docs': DRAGGING | DROP_TARGET }],
    ['no file active', { active: null }, ['C:\\W\\D.md'], { '/w/docs': DRAGGING | DROP_TARGET }],
  ];

  it('tells exactly the rows whose marks changed, once each', () => {
    const marks = createRowMarks();
    const heard: string[] = [];
    const stops = rows.map((path) => marks.subscribe(path, () => heard.push(path)));
    for (const [what, next, told, want] of steps) {
      heard.length = 0;
      marks.set(next);
      expect([...heard].sort(), what).toEqual([...told].sort());
      expect(Object.fromEntries(rows.map((r) => [r, marks.of(r)])), what).toEqual(
        Object.fromEntries(rows.map((r) => [r, want[r] ?? 0])),
      );
    }
    stops.forEach((stop) => stop());
  });

  it('tells no row that stopped listening, and every listener of a shared path', () => {
    const marks = createRowMarks();
    const heard: string[] = [];
    const stopFirst = marks.subscribe('/w/a.md', () => heard.push('first'));
    marks.subscribe('/w/a.md', () => heard.push('second'));
    const stopOther = marks.subscribe('/w/b.md', () => heard.push('other'));
    marks.set({ active: '/w/a.md' });
    expect(heard).toEqual(['first', 'second']);
    stopFirst();
    stopOther();
    heard.length = 0;
    marks.set({ active: '/w/b.md' });
    expect(heard).toEqual(['second']);
  });
});
