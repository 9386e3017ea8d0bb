// Real editors for tests in jsdom: loaded from Markdown into a fresh element
// and destroyed after each test of the file that asks for it.
import { afterEach } from 'vitest';
import { createEditor, type Editor } from './editorSetup';

const open: Editor[] = [];

/** Has an editor the test made itself destroyed with the others. */
export function keep(e: Editor): Editor {
  open.push(e);
  return e;
}

export async function load(md: string): Promise<Editor> {
  const root = document.createElement('div');
  document.body.append(root);
  const e = createEditor(root, md);
  await e.create();
  return keep(e);
}

/** Destroys every editor the file's tests loaded, after each test. */
export function destroyEditorsAfterEach(): void {
  afterEach(async () => {
    while (open.length) await open.pop()!.destroy();
    document.body.innerHTML = '';
  });
}
