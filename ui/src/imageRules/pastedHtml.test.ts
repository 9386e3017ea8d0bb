// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { cleanPastedHtml, pageLocalImageSources } from './pastedHtml';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

describe('pageLocalImageSources', () => {
  it('lists blob and inline image sources once, in order, and nothing else', () => {
    const html = `<p><img src="blob:vantorel://app/1"><img src="https://x/y.png"><img src="${PNG}"><img src="blob:vantorel://app/1"><img src="a.assets/b.png"></p>`;
    expect(pageLocalImageSources(html)).toEqual(['blob:vantorel://app/1', PNG]);
  });
  it('HTML without such sources has none', () => expect(pageLocalImageSources('<p>plain <a href="https://x">x</a></p>')).toEqual([]));
});

describe('cleanPastedHtml', () => {
  it.each([
    ['a blob image is removed', '<p>a<img src="blob:vantorel://app/9">b</p>', '<p>ab</p>'],
    ['a link to HTML data loses its address', '<p><a href="data:text/html,&lt;script&gt;x&lt;/script&gt;">click</a></p>', '<p><a>click</a></p>'],
    ['a script link loses its address', '<p><a href=" javascript:alert(1)">x</a></p>', '<p><a>x</a></p>'],
    ['an image with non-image data is removed', '<p><img src="data:text/html;base64,PGI+">t</p>', '<p>t</p>'],
    ['a frame with non-image data loses it', '<iframe src="data:text/html,x"></iframe>', '<iframe></iframe>'],
  ])('%s', (_what, html, want) => expect(cleanPastedHtml(html)).toBe(want));

  it.each([
    ['ordinary HTML', '<p data-pm-slice="1 1 []">a <a href="https://x">b</a> <img src="c.png"></p>'],
    ['inline image data', `<p><img src="${PNG}"></p>`],
    ['a link to image data', `<a href="${PNG}">pic</a>`],
    ['a table fragment', '<meta charset="utf-8"><td>cell</td>'],
  ])('%s comes back as it was', (_what, html) => expect(cleanPastedHtml(html)).toBe(html));

  it('replaces the sources it is given and removes the blob images it is not', () => {
    const html = `<p><img src="blob:vantorel://app/1" alt="one"><img src="${PNG}"><img src="blob:vantorel://app/2"></p>`;
    const out = cleanPastedHtml(html, new Map([
      ['blob:vantorel://app/1', '周报.assets/image-1.png'],
      [PNG, '周报.assets/image-2.png'],
    ]));
    expect(out).toBe('<p><img src="周报.assets/image-1.png" alt="one"><img src="周报.assets/image-2.png"></p>');
  });
});
