// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { dropRoute, pasteRoute, type TransferData } from './transferRoute';

function data(entries: Record<string, string>, files = 0): TransferData {
  return { files: { length: files }, getData: (t) => entries[t] ?? '' };
}

describe('pasteRoute', () => {
  it.each([
    ['nothing came with it (a picture in the web view): the host', null, true, 'host'],
    ['empty data: the host', data({}), true, 'host'],
    ['empty data without a host: the editor (web page)', data({}), false, 'editor'],
    ['text: the editor', data({ 'text/plain': 'a' }), true, 'editor'],
    ['HTML: the editor', data({ 'text/html': '<b>a</b>' }), true, 'editor'],
    ['files (a browser paste of a picture): the editor', data({}, 1), true, 'editor'],
    ['a copied file address: the editor', data({ 'text/uri-list': 'file:///tmp/a.png' }), true, 'editor'],
    ['HTML with remote pictures: the editor', data({ 'text/html': '<img src="https://x/a.png">' }), true, 'editor'],
  ] as const)('%s', (_what, d, host, kind) => expect(pasteRoute(d, host).kind).toBe(kind));

  it('HTML with pictures held by the page has them stored first, host or not', () => {
    const html = '<p>t<img src="blob:vantorel://app/5"></p>';
    for (const host of [true, false]) {
      expect(pasteRoute(data({ 'text/html': html, 'text/plain': 't' }), host)).toEqual({
        kind: 'localImages',
        html,
        text: 't',
        sources: ['blob:vantorel://app/5'],
      });
    }
  });

  it('data that throws when read counts as empty', () => {
    const broken: TransferData = { getData: () => { throw new Error('gone'); } };
    expect(pasteRoute(broken, true).kind).toBe('host');
  });
});

describe('dropRoute', () => {
  const drop = (entries: Record<string, string>, types: string[], files = 0): TransferData => ({ ...data(entries, files), types });
  it.each([
    ['hidden file addresses (the web view blanks them): the host has the files', drop({ 'text/uri-list': '' }, ['text/uri-list', 'text/html']), true, 'hostFiles'],
    ['visible file addresses: the host has the files', drop({ 'text/uri-list': 'file:///tmp/green.png' }, ['text/uri-list']), true, 'hostFiles'],
    ['the same without a host: the editor', drop({ 'text/uri-list': '' }, ['text/uri-list']), false, 'editor'],
    ['files that came along: the editor', drop({ 'text/uri-list': '' }, ['text/uri-list', 'Files'], 1), true, 'editor'],
    ['web addresses only: the editor', drop({ 'text/uri-list': 'https://x/a.png' }, ['text/uri-list']), true, 'editor'],
    ['dragged text: the editor', drop({ 'text/plain': 'words' }, ['text/plain']), true, 'editor'],
    ['no data: the editor', null, true, 'editor'],
  ] as const)('%s', (_what, d, host, kind) => expect(dropRoute(d, host).kind).toBe(kind));
});
