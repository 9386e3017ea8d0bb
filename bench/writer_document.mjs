// A writer's Markdown document of a given size, shared by the editor benches:
// headings, paragraphs with links, bold and inline code, bullet, numbered and
// task lists, tables, fenced code, quotes and `---` rules, in Chinese and
// English, repeating with small variations. The same size always gives the
// same text. About 2,900 top-level blocks per megabyte (29,000 at 10 MB).
//
//   import { writerDocument, loadAverage } from './writer_document.mjs';
//   const text = writerDocument(1e6);          // 1 MB
//   node bench/writer_document.mjs 1e6 > doc.md   (by hand)
import { loadavg } from 'node:os';

const WORDS = [
  '编辑器',
  '文档',
  'Markdown',
  '段落',
  'editor',
  'writer',
  '保存',
  '表格',
  'draft',
  '列表',
  'outline',
  '标题',
  'review',
  '代码',
  'note',
  '引用',
];

const LANGS = ['js', 'python', 'bash', 'json', 'go', 'sql'];

const CODE = {
  js: (i) => `function total${i}(items) {\n  return items.reduce((sum, x) => sum + x.price * x.count, 0);\n}`,
  python: (i) => `def total_${i}(items):\n    return sum(x.price * x.count for x in items)`,
  bash: (i) => `for f in notes/*.md; do\n  wc -l "$f" >> report-${i}.txt\ndone`,
  json: (i) => `{\n  "id": ${i},\n  "title": "第 ${i} 节",\n  "tags": ["draft", "review"]\n}`,
  go: (i) => `func Total${i}(items []Item) int {\n\tn := 0\n\tfor _, x := range items {\n\t\tn += x.Price\n\t}\n\treturn n\n}`,
  sql: (i) => `SELECT id, title FROM notes\nWHERE section = ${i}\nORDER BY updated_at DESC;`,
};

// A small deterministic generator (mulberry32), so runs compare like with like.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function sentence(rnd, i, words) {
  const out = [];
  for (let w = 0; w < words; w++) out.push(WORDS[Math.floor(rnd() * WORDS.length)]);
  const k = Math.floor(rnd() * 4);
  if (k === 0) out[1] = `**${out[1]}**`;
  if (k === 1) out[2] = `\`${out[2]}()\``;
  if (k === 2) out[1] = `[${out[1]}](https://example.com/docs/${i})`;
  return out.join(' ');
}

function paragraph(rnd, i) {
  return (
    `${sentence(rnd, i, 9)}，写作时的说明 ${i}。See [the guide](https://example.com/guide/${i}) ` +
    `and the **key point** about \`config_${i % 97}\`; ${sentence(rnd, i + 1, 8)}. ` +
    `${sentence(rnd, i + 2, 10)}，然后再看一遍草稿，把 *重要的* 地方改清楚。 ${sentence(rnd, i + 3, 9)}. ` +
    `${sentence(rnd, i + 4, 12)}；最后在 [索引](#section-${i}) 里补上链接，${sentence(rnd, i + 5, 8)}。`
  );
}

// One section: its blocks in order. Every block is separated by a blank line.
function section(rnd, i) {
  const lang = LANGS[i % LANGS.length];
  const blocks = [
    `## 第 ${i} 节 ${WORDS[i % WORDS.length]}`,
    paragraph(rnd, i),
    [
      `- ${sentence(rnd, i, 6)}`,
      `- 要点 ${i}：**重要** 内容，${sentence(rnd, i + 4, 5)}`,
      `- see [link](https://example.com/l/${i}) for ${sentence(rnd, i + 5, 4)}`,
      `  - 子项 ${i}：\`nested\` ${sentence(rnd, i + 6, 4)}`,
      `- ${sentence(rnd, i + 7, 7)}`,
    ].join('\n'),
    paragraph(rnd, i + 7),
    [
      `1. 第一步 ${i}：${sentence(rnd, i + 8, 5)}`,
      `2. ${sentence(rnd, i, 6)}`,
      `3. 运行 \`make ${i}\` 并检查输出`,
      `4. ${sentence(rnd, i + 9, 6)}`,
    ].join('\n'),
    [
      `- [x] 完成草稿 ${i}，${sentence(rnd, i + 10, 4)}`,
      `- [ ] ${sentence(rnd, i, 6)}`,
      `- [ ] 审阅 review，${sentence(rnd, i + 11, 4)}`,
    ].join('\n'),
    [
      '| 名称 | 数量 | 说明 |',
      '| --- | ---: | --- |',
      `| item-${i} | ${i % 50} | ${WORDS[i % 16]} |`,
      `| 条目 ${i + 1} | ${(i * 7) % 90} | **bold** |`,
      `| \`key_${i}\` | ${(i * 13) % 70} | ${WORDS[(i + 3) % 16]} ${WORDS[(i + 5) % 16]} |`,
      `| 合计 | ${(i * 11) % 200} | [详情](https://example.com/t/${i}) |`,
      `| 备注 note | ${(i * 3) % 40} | ${sentence(rnd, i + 14, 5)} |`,
    ].join('\n'),
    '```' + lang + '\n' + `${lang === 'python' || lang === 'bash' ? '#' : '//'} 第 ${i} 节的示例 example ${i}\n` + CODE[lang](i) + '\n```',
    `> ${sentence(rnd, i, 10)}\n> ${sentence(rnd, i + 12, 10)}\n>\n> —— 引用 ${i}`,
    paragraph(rnd, i + 13),
  ];
  if (i % 3 === 2) blocks.push('---');
  return blocks;
}

/** About `size` bytes (UTF-8) of the document; starts with a title and a paragraph. */
export function writerDocument(size) {
  const rnd = random(34);
  const blocks = ['# 写作样本 Writer sample', paragraph(rnd, 0)];
  let bytes = Buffer.byteLength(blocks.join('\n\n'));
  for (let i = 1; bytes < size; i++) {
    for (const b of section(rnd, i)) {
      blocks.push(b);
      bytes += Buffer.byteLength(b) + 2;
      if (bytes >= size) break;
    }
  }
  return blocks.join('\n\n') + '\n';
}

/** The 1, 5 and 15 minute load averages, as printed beside each figure. */
export function loadAverage() {
  return `load ${loadavg()
    .map((x) => x.toFixed(2))
    .join(' ')}`;
}

/** Runs `a` and `b` alternately `rounds` times (a, b, b, a, ...), so a change
 *  of the machine's load falls on both; returns each one's results. */
export async function alternate(rounds, a, b) {
  const out = { a: [], b: [], load: [] };
  for (let i = 0; i < rounds; i++) {
    const order = i % 2 === 0 ? [a, b] : [b, a];
    for (const f of order) (f === a ? out.a : out.b).push(await f(i));
    out.load.push(loadavg()[0]);
  }
  return out;
}

export const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
export const quantile = (xs, q) => [...xs].sort((x, y) => x - y)[Math.min(xs.length - 1, Math.floor(q * xs.length))];

if (import.meta.url === `file://${process.argv[1]}`) {
  process.stdout.write(writerDocument(Number(process.argv[2] || 1e6)));
}
