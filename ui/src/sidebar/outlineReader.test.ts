import { describe, expect, it } from 'vitest';
import { extractOutline } from './outlineReader';

describe('the outline of a text', () => {
  it('extracts the outline outside fences with the raw heading text', () => {
    const md = [
      '# Title', //                 0
      '```', //                     1
      '# not a heading', //         2
      '```', //                     3
      '~~~~', //                    4
      '# inside tildes', //         5
      '~~~', //                     6  too short to close
      '```', //                     7  other character
      '## still inside', //         8
      '~~~~~', //                   9  closes
      ' # indented', //             10
      '#hashtag', //                11
      '####### seven', //           12
      '## Closed ##', //            13
      '# X#', //                    14
      '# a # b', //                 15
      '#  ', //                     16
      '### **bold** [l](u) `c`', // 17
    ].join('\n');
    expect(extractOutline(md)).toEqual([
      { level: 1, text: 'Title', line: 0 },
      { level: 2, text: 'Closed', line: 13 },
      { level: 1, text: 'X', line: 14 },
      { level: 1, text: 'a # b', line: 15 },
      { level: 1, text: '', line: 16 },
      { level: 3, text: '**bold** [l](u) `c`', line: 17 },
    ]);
  });

  it('an unclosed fence runs to the end', () => {
    expect(extractOutline('# a\n```\n# b')).toEqual([{ level: 1, text: 'a', line: 0 }]);
  });
});

// The outline as read line by line (the rule extractOutline follows without splitting the text).
function outlineByLines(text: string) {
  const out: { level: number; text: string; line: number }[] = [];
  let fence: { ch: string; len: number } | null = null;
  const lines = text.split('\n');
  for (let line = 0; line < lines.length; line++) {
    const s = lines[line];
    const f = /^\s{0,3}(`{3,}|~{3,})/.exec(s);
    if (f) {
      const run = f[1];
      if (!fence) fence = { ch: run[0], len: run.length };
      else if (run[0] === fence.ch && run.length >= fence.len) fence = null;
      continue;
    }
    if (fence) continue;
    const h = /^(#{1,6})\s+(.+?)\s*#*\s*$/.exec(s);
    if (h) out.push({ level: h[1].length, text: h[2].trim(), line });
  }
  return out;
}

describe('extractOutline on generated texts', () => {
  it('finds the headings and lines that reading line by line finds', () => {
    let seed = 7;
    const next = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    const pieces = ['# h', '## two ##', '#nope', '\n', '\n', '\r\n', '\r', '\u2028', '\t', '   ', '    ', '```', '````', '~~~', '```js', 'text', '#', '###### six', '####### seven', ' ', '\n\n'];
    for (let i = 0; i < 2000; i++) {
      let t = '';
      for (let n = Math.floor(next() * 40); n > 0; n--) t += pieces[Math.floor(next() * pieces.length)];
      expect(extractOutline(t), JSON.stringify(t)).toEqual(outlineByLines(t));
    }
  });
});

