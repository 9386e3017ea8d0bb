// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as bridge from './platform';

type Shell = {
  invoke: ReturnType<typeof vi.fn>;
  dialog: { open: ReturnType<typeof vi.fn>; save: ReturnType<typeof vi.fn> };
};

function installShell(reply: unknown = null, picked: unknown = null): Shell {
  const shell: Shell = {
    invoke: vi.fn(async () => reply),
    dialog: { open: vi.fn(async () => picked), save: vi.fn(async () => picked) },
  };
  (window as unknown as { __VANTOREL_SHELL__?: Shell }).__VANTOREL_SHELL__ = shell;
  return shell;
}

afterEach(() => {
  delete (window as unknown as { __VANTOREL_SHELL__?: Shell }).__VANTOREL_SHELL__;
});

const cfg = { endpoint: 'e', region: 'r', bucket: 'b', accessKey: 'a', secretKey: 's', prefix: 'p', publicBase: 'u' };

// wrapper call, command, argument object on the wire
const wrappers: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ['readTextFile', () => bridge.readTextFile('/a.md'), 'read_text_file', { path: '/a.md' }],
  ['writeTextFile', () => bridge.writeTextFile('/a.md', 'x', true), 'write_text_file', { path: '/a.md', content: 'x', keepBom: true }],
  ['statFile', () => bridge.statFile('/a.md'), 'stat_file', { path: '/a.md' }],
  ['listDir', () => bridge.listDir('/d'), 'list_dir', { path: '/d' }],
  ['createDir', () => bridge.createDir('/d'), 'create_dir', { path: '/d' }],
  ['renamePath', () => bridge.renamePath('/a', '/b'), 'rename_path', { from: '/a', to: '/b' }],
  ['createTextFile', () => bridge.createTextFile('/n.md'), 'create_text_file', { path: '/n.md' }],
  ['deleteToTrash', () => bridge.deleteToTrash('/n.md'), 'delete_to_trash', { path: '/n.md' }],
  ['revealInExplorer', () => bridge.revealInExplorer('/n.md'), 'reveal_in_explorer', { path: '/n.md' }],
  ['workspaceSearch', () => bridge.workspaceSearch('/w', 'q', false), 'workspace_search', { root: '/w', query: 'q', caseSensitive: false }],
  ['dbPrefGet', () => bridge.dbPrefGet('ui'), 'db_pref_get', { key: 'ui' }],
  ['dbPrefSet', () => bridge.dbPrefSet('ui', '{}'), 'db_pref_set', { key: 'ui', value: '{}' }],
  ['dbRecentAdd', () => bridge.dbRecentAdd('/a.md', 'a.md', 5), 'db_recent_add', { path: '/a.md', name: 'a.md', openedAt: 5 }],
  ['dbRecentList', () => bridge.dbRecentList(), 'db_recent_list', {}],
  ['dbRecentRemove', () => bridge.dbRecentRemove('/a.md'), 'db_recent_remove', { path: '/a.md' }],
  ['dbWorkspaceAdd', () => bridge.dbWorkspaceAdd('/w', 7), 'db_workspace_add', { path: '/w', openedAt: 7 }],
  [
    'dbRecoverySave with extra fields',
    () => bridge.dbRecoverySave({ docKey: 'k', path: '/a.md', title: 't', content: 'c', updatedAt: 9, extra: 1 } as never),
    'db_recovery_save',
    { docKey: 'k', path: '/a.md', title: 't', content: 'c', updatedAt: 9 },
  ],
  [
    'dbRecoverySave with null path',
    () => bridge.dbRecoverySave({ docKey: 'k', path: null, title: 't', content: 'c', updatedAt: 9 }),
    'db_recovery_save',
    { docKey: 'k', path: null, title: 't', content: 'c', updatedAt: 9 },
  ],
  [
    'dbRecoverySave without path',
    () => bridge.dbRecoverySave({ docKey: 'k', title: 't', content: 'c', updatedAt: 9 }),
    'db_recovery_save',
    { docKey: 'k', title: 't', content: 'c', updatedAt: 9 },
  ],
  ['dbRecoveryList', () => bridge.dbRecoveryList(), 'db_recovery_list', {}],
  ['dbRecoveryDelete', () => bridge.dbRecoveryDelete('k'), 'db_recovery_delete', { docKey: 'k' }],
  ['copyToAssets', () => bridge.copyToAssets('/i.png', '/d/a.md'), 'copy_to_assets', { source: '/i.png', docPath: '/d/a.md' }],
  ['saveBytesToAssets', () => bridge.saveBytesToAssets('/d/a.md', 'i.png', 'QQ=='), 'save_bytes_to_assets', { docPath: '/d/a.md', fileName: 'i.png', base64: 'QQ==' }],
  ['readFileBase64', () => bridge.readFileBase64('/i.png'), 'read_file_base64', { path: '/i.png' }],
  ['s3TestConnection', () => bridge.s3TestConnection(cfg), 's3_test_connection', { config: cfg }],
  ['s3UploadImage', () => bridge.s3UploadImage(cfg, '/i.png', 'i.png'), 's3_upload_image', { config: cfg, filePath: '/i.png', fileName: 'i.png' }],
  ['s3UploadBase64', () => bridge.s3UploadBase64(cfg, 'QQ==', 'i.png'), 's3_upload_base64', { config: cfg, base64: 'QQ==', fileName: 'i.png' }],
  ['gitStatus', () => bridge.gitStatus('/w'), 'git_status', { root: '/w' }],
  ['gitInitRepo', () => bridge.gitInitRepo('/w', 'u', 'main'), 'git_init_repo', { root: '/w', remoteUrl: 'u', branch: 'main' }],
  ['gitSetRemote', () => bridge.gitSetRemote('/w', 'u'), 'git_set_remote', { root: '/w', remoteUrl: 'u' }],
  ['gitSyncNow', () => bridge.gitSyncNow('/w', 'm'), 'git_sync_now', { root: '/w', message: 'm' }],
  ['gitSyncNow scheduled', () => bridge.gitSyncNow('/w', 'm', true), 'git_sync_now', { root: '/w', message: 'm', scheduled: true }],
  ['takePendingOpenFiles', () => bridge.takePendingOpenFiles(), 'take_pending_open_files', {}],
  ['registerFileAssociation', () => bridge.registerFileAssociation(), 'register_file_association', {}],
];

describe('command wrappers with the desktop shell', () => {
  it.each(wrappers)('%s', async (_name, call, command, args) => {
    const reply = { marker: command };
    const shell = installShell(reply);
    const result = await call();
    expect(shell.invoke).toHaveBeenCalledTimes(1);
    expect(shell.invoke.mock.calls[0][0]).toBe(command);
    // toStrictEqual: a key whose value is undefined must be absent, not present.
    expect(shell.invoke.mock.calls[0][1]).toStrictEqual(args);
    if (command === 'write_text_file') expect(result).toBeUndefined();
    else expect(result).toBe(reply);
  });

  it('passes a rejection through untouched', async () => {
    const shell = installShell();
    shell.invoke.mockImplementationOnce(() => Promise.reject('读取文件失败：无此文件'));
    await expect(bridge.readTextFile('/x')).rejects.toBe('读取文件失败：无此文件');
  });

  it('decodes readFileBytes from Base64, one byte per character', async () => {
    installShell(btoa(String.fromCharCode(0, 1, 200, 255)));
    const buf = await bridge.readFileBytes('/b.bin');
    expect(Array.from(new Uint8Array(buf))).toEqual([0, 1, 200, 255]);
  });
});

describe('dialog wrappers with the desktop shell', () => {
  const md = [
    { name: 'Markdown', extensions: ['md', 'markdown'] },
    { name: '文本文件', extensions: ['txt'] },
    { name: '全部文件', extensions: ['*'] },
  ];
  const dialogs: [string, () => Promise<string | null>, 'open' | 'save', Record<string, unknown>][] = [
    ['pickMarkdownFile', () => bridge.pickMarkdownFile(), 'open', { multiple: false, directory: false, filters: md }],
    ['pickMarkdownSavePath', () => bridge.pickMarkdownSavePath('C:\\d\\x'), 'save', { defaultPath: 'C:\\d\\x', filters: [{ name: 'Markdown', extensions: ['md'] }] }],
    ['pickFolder', () => bridge.pickFolder(), 'open', { multiple: false, directory: true }],
    ['pickImageFile', () => bridge.pickImageFile(), 'open', { multiple: false, directory: false, filters: [{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp'] }] }],
    ['pickAnyFile', () => bridge.pickAnyFile(), 'open', { multiple: false, directory: false, filters: [{ name: '全部文件', extensions: ['*'] }] }],
    ['pickHtmlSavePath', () => bridge.pickHtmlSavePath('a.html'), 'save', { defaultPath: 'a.html', filters: [{ name: 'HTML', extensions: ['html', 'htm'] }] }],
    ['pickImportFile', () => bridge.pickImportFile(), 'open', { multiple: false, directory: false, filters: [{ name: '可导入文件', extensions: ['html', 'htm', 'docx'] }] }],
  ];

  it.each(dialogs)('%s shows the dialog and returns the path as given', async (_n, call, kind, opts) => {
    const shell = installShell(null, 'C:\\d\\x');
    await expect(call()).resolves.toBe('C:\\d\\x');
    expect(shell.dialog[kind].mock.calls[0][0]).toStrictEqual(opts);
  });

  it.each(dialogs)('%s gives null for a cancel or several paths', async (_n, call) => {
    installShell(null, null);
    await expect(call()).resolves.toBeNull();
    installShell(null, ['/a', '/b']);
    await expect(call()).resolves.toBeNull();
  });
});

describe('web fallback mode', () => {
  it('has no desktop, dialogs give null, statFile a fixed status, commands reject', async () => {
    expect(bridge.isDesktop()).toBe(false);
    for (const pick of [
      bridge.pickMarkdownFile,
      () => bridge.pickMarkdownSavePath('a.md'),
      bridge.pickFolder,
      bridge.pickImageFile,
      bridge.pickAnyFile,
      () => bridge.pickHtmlSavePath('a.html'),
      bridge.pickImportFile,
    ]) {
      await expect(pick()).resolves.toBeNull();
    }
    await expect(bridge.statFile('/a.md')).resolves.toEqual({ exists: true, mtimeMs: 0, size: 0 });
    await expect(bridge.readTextFile('/a.md')).rejects.toBeInstanceOf(TypeError);
  });

  it('detects a shell that appears later (nothing cached)', async () => {
    await expect(bridge.readTextFile('/a.md')).rejects.toBeInstanceOf(TypeError);
    const shell = installShell({ content: 'x' });
    expect(bridge.isDesktop()).toBe(true);
    await expect(bridge.readTextFile('/a.md')).resolves.toEqual({ content: 'x' });
    expect(shell.invoke).toHaveBeenCalledOnce();
  });

  it('reads an import pick as bytes for .DOCX and as text for .html', async () => {
    const docx = await bridge.browserImportPickOf(new File([new Uint8Array([80, 75, 3, 4])], 'Report.DOCX'));
    expect('buffer' in docx && Array.from(new Uint8Array(docx.buffer))).toEqual([80, 75, 3, 4]);
    const html = await bridge.browserImportPickOf(new File(['<p>你好</p>'], 'page.html'));
    expect(html).toEqual({ name: 'page.html', text: '<p>你好</p>' });
  });

  it('downloadText starts a download of the name, type and bytes given, then releases the address', async () => {
    const blobs = new Map<string, Blob>();
    let n = 0;
    const create = vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => {
      const url = `blob:test/${++n}`;
      blobs.set(url, b as Blob);
      return url;
    });
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const clicks: { href: string; download: string }[] = [];
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ href: this.href, download: this.download });
    });
    try {
      bridge.downloadText('笔记.md', 'a');
      expect(clicks).toEqual([{ href: 'blob:test/1', download: '笔记.md' }]);
      const blob = blobs.get('blob:test/1')!;
      expect(blob.size).toBe(1);
      expect(blob.type).toBe('text/markdown;charset=utf-8');
      expect(revoke).toHaveBeenCalledWith('blob:test/1');
    } finally {
      create.mockRestore();
      revoke.mockRestore();
      click.mockRestore();
    }
  });

  it('fileToBase64 keeps the part after the first comma', async () => {
    await expect(bridge.fileToBase64(new Blob(['hi']))).resolves.toBe(btoa('hi'));
  });
});
