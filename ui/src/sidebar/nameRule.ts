// The one rule for every name the user types for an entry of the workspace
// (a new document, a new folder, a new name): trimmed, not empty, not "." or
// "..", and none of the characters that Windows refuses in a name, so that a
// workspace made here can be opened there too.

/** The characters refused in a name, in the order the message lists them. */
export const REFUSED_NAME_CHARS = ['\\', '/', ':', '*', '?', '"', '<', '>', '|'] as const;

export type NameKind = '文件名' | '文件夹名' | '名称';

export type NameCheck = { ok: true; name: string } | { ok: false; message: string };

export function refusedCharsMessage(kind: NameKind): string {
  return `${kind}不合法：不能为空，也不能包含 ${REFUSED_NAME_CHARS.join(' ')}`;
}

export function checkEntryName(typed: string, kind: NameKind): NameCheck {
  const name = typed.trim();
  if (name === '' || REFUSED_NAME_CHARS.some((c) => name.includes(c))) {
    return { ok: false, message: refusedCharsMessage(kind) };
  }
  if (name.includes('\0')) return { ok: false, message: `${kind}不合法：不能包含空字符` };
  if (name === '.' || name === '..') return { ok: false, message: `${kind}不合法：不能是“.”或“..”` };
  return { ok: true, name };
}

/** A document's file name: kept when it ends with .md, .markdown or .txt in
 *  any letter case, otherwise with ".md" appended. */
export function documentFileName(name: string): string {
  return /\.(md|markdown|txt)$/i.test(name) ? name : `${name}.md`;
}
