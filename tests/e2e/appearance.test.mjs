// Document themes, zoom, the focus column, the user's style sheet, the
// autosave interval field and the print rules, in the real WebKitGTK window.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createServer as createTcpServer } from 'node:net';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CTRL, byText, chooseTheme, docText, menu, press, until } from './app_helpers.mjs';
import { launchApp } from './lib/app.mjs';

const SANS = '"segoe ui", "microsoft yahei ui", "noto sans cjk sc", sans-serif';
const SERIF = 'georgia, "songti sc", simsun, "liberation serif", "noto serif cjk sc", serif';

// theme → [--bg, --bg-panel, --bg-editor, --border, --text, --text-dim, --accent, --accent-weak, --hover, --code-bg]
const UI = {
  default: '#f6f6f4 #f0f0ee #ffffff #e0e0dc #24292f #6b7280 #43536a #e8ecf1 #e9e9e6 #f4f4f2',
  crisp: '#f6f8fa #eef1f4 #ffffff #d8dee4 #1f2328 #59636e #0969da #e8f1fc #eaeef2 #f6f8fa',
  warm: '#f7f6f3 #f1f0ec #ffffff #e6e4e0 #37352f #787774 #37352f #eceae6 #edece9 #f7f6f3',
  'simple-blue': '#f5f8fd #ecf2fb #ffffff #d7e3f6 #1e2a38 #5b7186 #2563eb #e2ebfc #e8effc #eef4fd',
  'dark-eye': '#1d221c #181c17 #20261f #39412f #c9d1c0 #9aa78f #9ec49a #2e3a2c #2a322a #2a322a',
  focus: '#f7f4ee #f0ebdf #fffdf8 #e2dac6 #3a362c #857d68 #8a6d3b #ede4cd #eee8d8 #f3efe4',
  paper: '#f3ecd7 #ede3c8 #f7f1e3 #ddd0a8 #433422 #8a7a52 #8a5a2b #e9dcb6 #ece0ba #efe6d0',
};
const UI_TOKENS = ['--bg', '--bg-panel', '--bg-editor', '--border', '--text', '--text-dim', '--accent', '--accent-weak', '--hover', '--code-bg'];
const DOC_TOKENS = ['--doc-font', '--doc-h-font', '--doc-lh', '--doc-link', '--doc-quote-border', '--doc-quote-color', '--doc-paper', '--doc-ink', '--doc-code-bg', '--doc-h-border'];

// The document tokens a theme sets itself; the others follow its palette.
const DOC_OWN = {
  default: {},
  crisp: {
    '--doc-font': '-apple-system, "segoe ui", "microsoft yahei ui", "noto sans cjk sc", sans-serif',
    '--doc-lh': '1.62', '--doc-link': '#0969da', '--doc-paper': '#ffffff', '--doc-ink': '#1f2328', '--doc-code-bg': '#f6f8fa', '--doc-h-border': '#d8dee4',
  },
  warm: {
    '--doc-font': 'ui-sans-serif, "segoe ui", "microsoft yahei ui", "noto sans cjk sc", sans-serif',
    '--doc-lh': '1.66', '--doc-paper': '#fbfbfa', '--doc-ink': '#37352f', '--doc-quote-color': '#6f6e69', '--doc-quote-border': '#e3e2de',
    '--doc-code-bg': '#f7f6f3', '--doc-h-border': 'transparent',
  },
  'simple-blue': { '--doc-lh': '1.74', '--doc-link': '#2563eb', '--doc-h-border': '#dbe7fb', '--doc-quote-border': '#bcd2f7' },
  'dark-eye': {
    '--doc-lh': '1.8', '--doc-paper': '#20261f', '--doc-ink': '#c9d1c0', '--doc-link': '#9ec49a', '--doc-code-bg': '#2a322a',
    '--doc-quote-border': '#43503f', '--doc-quote-color': '#9aa78f', '--doc-h-border': '#39412f',
  },
  focus: {
    '--doc-font': 'georgia, "times new roman", "songti sc", simsun, "liberation serif", "noto serif cjk sc", serif',
    '--doc-h-font': SERIF, '--doc-lh': '1.95', '--doc-h-border': 'transparent',
  },
  paper: {
    '--doc-font': SERIF, '--doc-lh': '1.85', '--doc-paper': '#f7f1e3', '--doc-ink': '#433422', '--doc-link': '#8a5a2b',
    '--doc-code-bg': '#efe6d0', '--doc-quote-border': '#d9c9a3', '--doc-quote-color': '#7a6748', '--doc-h-border': '#e0d3ae',
  },
};

function expectedTokens(id) {
  const ui = Object.fromEntries(UI[id].split(' ').map((v, i) => [UI_TOKENS[i], v]));
  const own = DOC_OWN[id];
  const docFont = own['--doc-font'] ?? SANS;
  const doc = {
    '--doc-font': docFont,
    '--doc-h-font': own['--doc-h-font'] ?? docFont,
    '--doc-lh': own['--doc-lh'] ?? '1.78',
    '--doc-link': own['--doc-link'] ?? ui['--accent'],
    '--doc-quote-border': own['--doc-quote-border'] ?? ui['--border'],
    '--doc-quote-color': own['--doc-quote-color'] ?? ui['--text-dim'],
    '--doc-paper': own['--doc-paper'] ?? ui['--bg-editor'],
    '--doc-ink': own['--doc-ink'] ?? ui['--text'],
    '--doc-code-bg': own['--doc-code-bg'] ?? ui['--code-bg'],
    '--doc-h-border': own['--doc-h-border'] ?? ui['--border'],
  };
  return { ...ui, ...doc };
}

const THEMES = [
  ['default', '默认', 'light'],
  ['crisp', 'Crisp', 'light'],
  ['warm', 'Warm', 'light'],
  ['simple-blue', '简约蓝', 'light'],
  ['dark-eye', '深色护眼', 'dark'],
  ['focus', '专注写作', 'light'],
  ['paper', '经典纸张', 'light'],
];

const READ_TOKENS = `const cs = getComputedStyle(document.documentElement);
  const hex6 = (v) => v.replace(/#([0-9a-f])([0-9a-f])([0-9a-f])\\b/g, '#$1$1$2$2$3$3');
  return Object.fromEntries(arguments[0].map((t) => [t, hex6(cs.getPropertyValue(t).trim().replace(/\\s+/g, ' ').toLowerCase())]));`;

const LONG_PARAGRAPHS = 400;
const LONG_DOC = [
  '# 春江花月夜',
  '',
  '春江潮水连海平，海上明月共潮生。滟滟随波千万里，何处春江无月明！[链接](https://example.com)',
  '',
  '## 江流宛转',
  '',
  '> 江流宛转绕芳甸，月照花林皆似霰。',
  '',
  '行内 `代码` 与代码块：',
  '',
  '```js',
  'const 月 = "明";',
  '```',
  '',
  '| 名称 | 值 |',
  '| --- | --- |',
  '| 甲 | 1 |',
  '',
  ...Array.from({ length: LONG_PARAGRAPHS }, (_, i) => `第 ${i + 1} 段：空里流霜不觉飞，汀上白沙看不见。江天一色无纤尘，皎皎空中孤月轮。\n`),
  '全文完。',
  '',
].join('\n');

describe('appearance in the real window', () => {
  let app;
  let dir;
  let server;
  const requests = [];
  // Outside hosts a style sheet might reach: each counts the connections made to it.
  const outside = { css: { count: 0 }, font: { count: 0 } };

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'vt-appearance-'));
    writeFileSync(join(dir, 'a.md'), '# 甲文档\n\n甲的正文。\n');
    writeFileSync(join(dir, 'b.md'), '# 乙文档\n\n乙的正文。\n');
    writeFileSync(join(dir, 'long.md'), LONG_DOC);
    server = createServer((req, res) => {
      requests.push(req.url);
      res.writeHead(200, { 'content-type': req.url.endsWith('.css') ? 'text/css' : 'image/svg+xml' });
      res.end(req.url.endsWith('.css') ? '.milkdown .ProseMirror h1 { color: #00ff00 !important; }' : '<svg xmlns="http://www.w3.org/2000/svg"/>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    for (const o of Object.values(outside)) {
      o.server = createTcpServer((sock) => {
        o.count++;
        sock.destroy();
      });
      await new Promise((r) => o.server.listen(0, '127.0.0.1', r));
    }
    app = await launchApp({ files: [join(dir, 'a.md'), join(dir, 'b.md'), join(dir, 'long.md')] });
    await app.waitFor(
      `document.querySelectorAll('.tab-pane').length >= 3 && ${docText('.tab-pane.active .ProseMirror h1')} === '春江花月夜'`,
      { what: 'the three documents, the long one active', timeoutMs: 60000 },
    );
  });

  after(async () => {
    await app?.close();
    server?.close();
    for (const o of Object.values(outside)) o.server?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('every theme gives its interface and document tokens, from the theme menu; one screenshot each', async () => {
    for (const [id, name, tone] of THEMES) {
      await chooseTheme(app, name);
      await app.waitFor(`document.documentElement.getAttribute('data-doc-theme') === ${JSON.stringify(id)}`);
      const want = expectedTokens(id);
      const got = await app.executeScript(READ_TOKENS, [Object.keys(want)]);
      assert.deepEqual(got, want, `tokens of ${id}`);
      assert.equal(await app.executeScript("return document.documentElement.getAttribute('data-theme')"), tone);
      await app.screenshot(`appearance-theme-${id}`);
      // The menu marks the chosen theme.
      await app.click(await byText(app, '.menu-title', '主题'));
      const marked = await app.executeScript(`return [...document.querySelectorAll('.menu-item')]
        .filter((b) => b.querySelector('.menu-check').textContent === '✓').map((b) => b.querySelector('.menu-label').textContent)`);
      assert.deepEqual(marked, [name]);
      await press(app, [], '\uE00C');
      await app.waitFor("document.querySelector('[role=menu]') === null");
    }
  });

  test('an id no rule knows shows the base palette and base typography', async () => {
    const got = await app.executeScript(
      `document.documentElement.setAttribute('data-doc-theme', 'no-such-theme');
       const r = (function () { ${READ_TOKENS} })(arguments[0]);
       return { tokens: r, h1: getComputedStyle(document.querySelector('.tab-pane.active .ProseMirror h1')).fontSize,
                text: getComputedStyle(document.querySelector('.tab-pane.active .ProseMirror')).fontSize };`,
      [Object.keys(expectedTokens('default'))],
    );
    assert.deepEqual(got.tokens, expectedTokens('default'));
    assert.equal(got.text, '16.5px');
    assert.equal(parseFloat(got.h1), Math.round(16.5 * 1.85 * 1000) / 1000);
  });

  test('switching from default to dark-eye restyles the chrome, dialogs and the page together, without a reload', async () => {
    await chooseTheme(app, '默认');
    const parts = {
      titlebar: '.titlebar',
      menubar: '.menubar',
      tabbar: '.tabbar',
      statusbar: '.statusbar',
      page: '.tab-pane.active',
      dialog: '.modal',
    };
    const backgrounds = `return Object.fromEntries(Object.entries(arguments[0]).map(([k, s]) => {
      const el = document.querySelector(s); return [k, el ? getComputedStyle(el).backgroundColor : null]; }))`;
    await menu(app, '主题', '外观与自定义 CSS…');
    await app.waitFor("document.querySelector('.appearance-dialog') !== null");
    await app.executeScript('window.__sameLoad = true');
    const before = await app.executeScript(backgrounds, [parts]);
    await app.click(await byText(app, '.theme-card strong', '深色护眼'));
    await app.waitFor("document.documentElement.getAttribute('data-theme') === 'dark'");
    const afterSwitch = await app.executeScript(backgrounds, [parts]);
    assert.deepEqual(before, {
      titlebar: 'rgb(240, 240, 238)', menubar: 'rgb(246, 246, 244)', tabbar: 'rgb(240, 240, 238)',
      statusbar: 'rgb(240, 240, 238)', page: 'rgb(255, 255, 255)', dialog: 'rgb(255, 255, 255)',
    });
    assert.deepEqual(afterSwitch, {
      titlebar: 'rgb(24, 28, 23)', menubar: 'rgb(29, 34, 28)', tabbar: 'rgb(24, 28, 23)',
      statusbar: 'rgb(24, 28, 23)', page: 'rgb(32, 38, 31)', dialog: 'rgb(32, 38, 31)',
    });
    assert.equal(await app.executeScript('return window.__sameLoad === true'), true);
    assert.equal(
      await app.executeScript("return getComputedStyle(document.querySelector('.tab-pane.active .ProseMirror')).color"),
      'rgb(201, 209, 192)',
    );
    await app.screenshot('appearance-dialog-dark-eye');
    await app.click(await byText(app, '.modal-actions button', '完成'));
    await app.waitFor("document.querySelector('.appearance-dialog') === null");
  });

  test('a tab of its own theme turns the whole window, and only while it is active', async () => {
    await chooseTheme(app, '经典纸张');
    await menu(app, '主题', '外观与自定义 CSS…');
    await app.click(await app.find('.appearance-dialog .dropdown-button'));
    await app.click(await byText(app, '.dropdown-menu button', '深色护眼'));
    await app.waitFor("document.documentElement.getAttribute('data-doc-theme') === 'dark-eye'");
    await press(app, [], '\uE00C');
    await app.waitFor("document.querySelector('.appearance-dialog') === null");
    await app.click(await byText(app, '.tab-title', 'a.md'));
    await app.waitFor("document.documentElement.getAttribute('data-doc-theme') === 'paper'");
    assert.equal(await app.executeScript("return document.documentElement.getAttribute('data-theme')"), 'light');
    await app.click(await byText(app, '.tab-title', 'long.md'));
    await app.waitFor("document.documentElement.getAttribute('data-theme') === 'dark'");
    // The dialog shows the override and sets it back to the global theme.
    await menu(app, '主题', '外观与自定义 CSS…');
    await app.click(await app.find('.appearance-dialog .dropdown-button'));
    await app.click(await byText(app, '.dropdown-menu button', '跟随全局主题'));
    await app.waitFor("document.documentElement.getAttribute('data-doc-theme') === 'paper'");
    assert.equal(
      await app.executeScript("return document.querySelector('.appearance-dialog .dropdown-button').textContent.trim()"),
      '跟随全局主题',
    );
    await press(app, [], '\uE00C');
    await app.waitFor("document.querySelector('.appearance-dialog') === null");
  });

  test('at zoom 1.4 the document text is 23.1 px and the chrome keeps its size', async () => {
    const sizes = `const fs = (s) => getComputedStyle(document.querySelector(s)).fontSize;
      return { text: fs('.tab-pane.active .ProseMirror'), menu: fs('.menu-title'), status: fs('.statusbar'), tab: fs('.tab-title') };`;
    const base = await app.executeScript(sizes);
    assert.equal(base.text, '16.5px');
    await app.click(await app.find('.tab-pane.active .ProseMirror p'));
    for (let i = 0; i < 6; i++) await press(app, [CTRL], '=');
    await app.waitFor("document.querySelector('.editor-area').style.getPropertyValue('--doc-zoom') === '1.4'");
    const zoomed = await app.executeScript(sizes);
    assert.deepEqual(zoomed, { ...base, text: '23.1px' });
    await app.screenshot('appearance-zoom-1.4');
    await menu(app, '视图', '恢复默认缩放');
    await app.waitFor("getComputedStyle(document.querySelector('.tab-pane.active .ProseMirror')).fontSize === '16.5px'");
  });

  test('in the focus theme the text column is at most 760 px wide, centred', async () => {
    await chooseTheme(app, '专注写作');
    const r = await app.executeScript(`const w = document.querySelector('.tab-pane.active .editor-pane-wrap').getBoundingClientRect();
      const p = document.querySelector('.tab-pane.active .ProseMirror').getBoundingClientRect();
      const pane = document.querySelector('.tab-pane.active').getBoundingClientRect();
      return { wrap: w.width, text: p.width, left: w.left - pane.left, right: pane.right - w.right, pane: pane.width };`);
    assert.ok(r.pane > 900, `the pane is wide enough to show the limit (${r.pane})`);
    assert.ok(r.wrap <= 760, `column ${r.wrap}`);
    assert.ok(r.text <= 760 - 96, `text ${r.text}`);
    assert.ok(Math.abs(r.left - r.right) <= 16, `centred: ${r.left} / ${r.right}`);
  });

  test('custom CSS applies at once and cannot fetch style sheets or fonts from other hosts', async () => {
    await chooseTheme(app, '默认');
    const base = `http://127.0.0.1:${server.address().port}`;
    const at = (o, path) => `https://127.0.0.1:${o.server.address().port}${path}`;
    const css =
      `@import url("${at(outside.css, '/remote.css')}");\n` +
      `@font-face { font-family: RemoteFace; src: url("${at(outside.font, '/face.woff2')}"); }\n` +
      `.milkdown .ProseMirror h1 { color: #b3261e; font-family: RemoteFace, sans-serif; }\n` +
      `.milkdown .ProseMirror h2 { background-image: url("${base}/probe.svg"); }`;
    await menu(app, '主题', '外观与自定义 CSS…');
    await app.executeScript(`window.__blocked = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__blocked.push(e.effectiveDirective + ' ' + new URL(e.blockedURI).pathname));`);
    const field = await app.find('.appearance-dialog textarea.css-input');
    await app.click(field);
    await app.sendKeys(field, css);
    await app.waitFor("getComputedStyle(document.querySelector('.tab-pane.active .ProseMirror h1')).color === 'rgb(179, 38, 30)'");
    // The page's own image request shows that the user's rules were taken in
    // and their resources asked for.
    await until(() => requests.includes('/probe.svg'), () => `the request of /probe.svg (requests: ${requests})`);
    await app.executeAsync("return document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))))");
    assert.deepEqual([outside.css.count, outside.font.count], [0, 0], 'connections to outside hosts');
    // It is the page's policy that refuses them.
    const blocked = await app.waitFor(
      "window.__blocked.some((b) => b.endsWith('/remote.css')) && window.__blocked.some((b) => b.endsWith('/face.woff2')) && window.__blocked",
      { what: 'the policy refusing the outside style sheet and font' },
    );
    assert.ok(blocked.some((b) => /^style-src(-elem)? \/remote\.css$/.test(b)), `blocked: ${blocked}`);
    assert.ok(blocked.includes('font-src /face.woff2'), `blocked: ${blocked}`);
    assert.ok(!blocked.some((b) => b.endsWith('/probe.svg')), `blocked: ${blocked}`);
    const style = await app.executeScript(`const el = document.getElementById('vantorel-custom-css');
      return { inHead: el.parentNode === document.head, last: document.head.lastElementChild === el, count: document.querySelectorAll('#vantorel-custom-css').length };`);
    assert.deepEqual(style, { inHead: true, last: true, count: 1 });
    // Emptying the field takes the rules away again.
    await app.executeScript(`const t = document.querySelector('.appearance-dialog textarea.css-input'); t.select();`);
    await press(app, [], '\uE003');
    await app.waitFor("getComputedStyle(document.querySelector('.tab-pane.active .ProseMirror h1')).color === 'rgb(36, 41, 47)'");
    await app.click(await byText(app, '.modal-actions button', '完成'));
    await app.waitFor("document.querySelector('.appearance-dialog') === null");
  });

  test('the autosave interval keeps what is typed and stores it clamped when the field is left', async () => {
    const cases = [
      [['5'], '\uE007', 10],
      [[], '\uE004', 30],
      [['1000'], '\uE007', 600],
      [['1', '5'], '\uE004', 15],
    ];
    for (const [keys, leave, stored] of cases) {
      await menu(app, '主题', '外观与自定义 CSS…');
      const field = await app.find('.appearance-dialog .autosave-seconds');
      await app.click(field);
      await press(app, [CTRL], 'a');
      await press(app, [], '\uE003');
      let typed = '';
      for (const k of keys) {
        await app.sendKeys(field, k);
        typed += k;
        assert.equal(await app.executeScript("return document.querySelector('.autosave-seconds').value"), typed);
      }
      await press(app, [], leave);
      await app.waitFor(`document.querySelector('.autosave-seconds').value === ${JSON.stringify(String(stored))}`);
      await app.click(await byText(app, '.modal-actions button', '完成'));
      await app.waitFor("document.querySelector('.appearance-dialog') === null");
      await app.click(await byText(app, '.menu-title', '视图'));
      await byText(app, '.menu-label', `自动保存（${stored} 秒）`);
      await press(app, [], '\uE00C');
      await app.waitFor("document.querySelector('[role=menu]') === null");
    }
  });

  test('printing shows only the active document, in full, without chrome, at 11.5 pt on white; dark-eye in dark ink', async () => {
    await chooseTheme(app, '深色护眼');
    // The engine's print media rules, made to apply on screen.
    const emulate = `const rules = [];
      for (const sheet of document.styleSheets) for (const r of sheet.cssRules)
        if (r instanceof CSSMediaRule && r.media.mediaText.includes('print')) for (const inner of r.cssRules) rules.push(inner.cssText);
      const el = document.createElement('style'); el.id = 'print-emulation'; el.textContent = rules.join('\\n');
      document.head.appendChild(el); return rules.length;`;
    // The cursor in the first heading shows its markers; they are not printed.
    await app.click(await app.find('.tab-pane.active .ProseMirror h1'));
    await app.waitFor("document.querySelector('.tab-pane.active .ProseMirror .md-marker') !== null");
    assert.ok((await app.executeScript(emulate)) > 5);
    const r = await app.executeScript(`const shown = (s) => [...document.querySelectorAll(s)].filter((e) => getComputedStyle(e).display !== 'none').length;
      const pm = document.querySelector('.tab-pane.active .ProseMirror');
      const scroll = document.querySelector('.tab-pane.active');
      return {
        chrome: ['.titlebar', '.menubar', '.tabbar', '.statusbar', '.source-toggle'].map(shown),
        panes: shown('.tab-pane'),
        activeShown: getComputedStyle(scroll).display !== 'none',
        size: getComputedStyle(pm).fontSize,
        ink: getComputedStyle(pm).color,
        page: getComputedStyle(scroll).backgroundColor,
        body: getComputedStyle(document.body).backgroundColor,
        unclipped: scroll.scrollHeight <= scroll.clientHeight + 1 && document.documentElement.scrollHeight >= pm.getBoundingClientRect().height,
        tall: pm.getBoundingClientRect().height > window.innerHeight * 5,
        lastVisible: document.documentElement.scrollHeight >= [...pm.querySelectorAll('p')].pop().getBoundingClientRect().bottom,
        markers: shown('.tab-pane.active .md-marker'),
      };`);
    await app.screenshot('appearance-print-emulation');
    await app.executeScript("document.getElementById('print-emulation').remove()");
    assert.deepEqual(r.chrome, [0, 0, 0, 0, 0]);
    assert.equal(r.panes, 1);
    assert.equal(r.activeShown, true);
    assert.ok(Math.abs(parseFloat(r.size) - (11.5 * 96) / 72) < 0.01, `text size ${r.size} is 11.5 pt`);
    assert.equal(r.page, 'rgb(255, 255, 255)');
    assert.equal(r.body, 'rgb(255, 255, 255)');
    assert.equal(r.ink, 'rgb(36, 41, 47)');
    assert.equal(r.unclipped, true);
    assert.equal(r.tall, true);
    assert.equal(r.lastVisible, true);
    assert.equal(r.markers, 0);
  });
});
