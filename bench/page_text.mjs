// What the benches of the page's large texts share: the 64 MiB text they
// move, and the processor time of a process.
import { readdirSync, readFileSync } from 'node:fs';

/** One line of the text: CJK prose with ASCII markup, 64 bytes of UTF-8. */
export const TEXT_LINE = Buffer.from('## 文档标题 **markdown** text, `code` 编辑器保存 ok...\n', 'utf8');
if (TEXT_LINE.length !== 64) throw new Error(`line of ${TEXT_LINE.length} bytes`);

/** 64 MiB of UTF-8 made of TEXT_LINE. */
export function largeText() {
  const doc = Buffer.allocUnsafe(64 << 20);
  for (let i = 0; i < doc.length; i += TEXT_LINE.length) TEXT_LINE.copy(doc, i);
  return doc;
}

/** Milliseconds of processor time a process's threads have run (a thread that ended meanwhile is left out). */
export const cpuMs = (pid) =>
  readdirSync(`/proc/${pid}/task`).reduce((sum, task) => {
    try {
      return sum + Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
    } catch {
      return sum;
    }
  }, 0);
