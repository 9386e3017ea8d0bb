// A document as a writer writes it: headings, paragraphs with links, marks,
// code and hard breaks, lists of every bullet, task lists, ordered lists,
// padded tables, fenced code, quotes, rules of every kind, HTML and setext
// headings, the forms a careless writer would reformat.

/** One section of a writer's document; `n` makes its words its own. */
export function section(n) {
  return [
    `## 第 ${n} 节 Section ${n}`,
    `段落 ${n} with a [link](https://example.com/${n} "title"), **bold**, *em*, \`code\` and an auto link <https://e.x/${n}>.  \nA hard break above.`,
    `* star bullet ${n}\n* second *item*\n    * nested four spaces`,
    `+ [ ] open task ${n}\n+ [x] done task`,
    `1) first\n2) second\n3) third ${n}`,
    `| 名称   | 数量 | 说明        |\n|:-------|-----:|-------------|\n| 苹果 ${n} |   12 | 红色，**甜** |\n| 香蕉   |    3 | [见](u${n}) |`,
    '```js\nconst n = ' + n + ';\n\n\nconsole.log(n)\n```',
    `> quoted ${n}\n> - in a list\n>\n> more text`,
    n % 2 ? '***' : '- - -',
    `<details>\n<summary>更多 ${n}</summary>\n\n内容\n\n</details>`,
    `Setext ${n}\n-----------`,
  ].join('\n\n');
}


/**
 * Sections up to about `size` characters, with the paragraph `target` after
 * the third section (a line of its own, for edits), LF line ends.
 */
export function writersDocument(size, target) {
  const sections = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const s = section(i);
    sections.push(s);
    length += s.length + 2;
  }
  sections.splice(3, 0, target);
  return sections.join('\n\n') + '\n';
}
