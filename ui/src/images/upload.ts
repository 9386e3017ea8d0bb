// Uploading image sources to S3-compatible storage: one source, or every
// source of a document one after the other with a progress record.
import type { S3Config } from '../bridge/platform';
import {
  dataUrlFileName,
  fnv1a32,
  hasImageExtension,
  imageDisplayName,
  imageFileName,
  needsUpload,
  parseDataImageUrl,
} from '../imageRules/classify';
import { resolveLocalImagePath } from './resolve';

export const NO_DOC_PATH = '文档尚未保存，无法定位本地图片文件';
export const NOT_AN_IMAGE = '不是图片文件，未上传';

export interface UploadPorts {
  settings(): S3Config;
  uploadFile(config: S3Config, filePath: string, fileName: string): Promise<string>;
  uploadBase64(config: S3Config, base64: string, fileName: string): Promise<string>;
}

/**
 * The object name of a local image: its file name with a short hash of the
 * resolved path before the extension, so two different files of one name
 * never share an object key.
 */
export function localObjectName(path: string, src: string): string {
  const name = imageFileName(src);
  const dot = name.lastIndexOf('.');
  const tag = fnv1a32(path);
  return dot > 0 ? `${name.slice(0, dot)}-${tag}${name.slice(dot)}` : `${name}-${tag}`;
}

/** The public address of one uploaded source; rejects with the message to show. */
export async function uploadImageSource(docPath: string | null, src: string, ports: UploadPorts): Promise<string> {
  const config = ports.settings();
  const data = parseDataImageUrl(src);
  if (data) return ports.uploadBase64(config, data.base64, dataUrlFileName(src)!);
  if (!docPath) throw new Error(NO_DOC_PATH);
  const path = resolveLocalImagePath(docPath, src);
  if (!hasImageExtension(path)) throw new Error(NOT_AN_IMAGE);
  return ports.uploadFile(config, path, localObjectName(path, src));
}

export interface UploadProgress {
  total: number;
  done: number;
  current: string;
  errors: string[];
  finished: boolean;
}

/** The distinct sources that still need an upload, in document order. */
export function batchSources(images: string[]): string[] {
  return [...new Set(images.filter(needsUpload))];
}

/** Uploads each source in turn, replacing it in the document on success. */
export async function runUploadBatch(
  docPath: string | null,
  sources: string[],
  ports: UploadPorts & { replace(oldSrc: string, url: string): void; progress(p: UploadProgress): void },
): Promise<UploadProgress> {
  let p: UploadProgress = { total: sources.length, done: 0, current: '', errors: [], finished: false };
  ports.progress(p);
  for (const src of sources) {
    p = { ...p, current: imageDisplayName(src) };
    ports.progress(p);
    try {
      ports.replace(src, await uploadImageSource(docPath, src, ports));
    } catch (e) {
      p = { ...p, errors: [...p.errors, `${imageDisplayName(src)}：${e instanceof Error ? e.message : String(e)}`] };
    }
    p = { ...p, done: p.done + 1 };
    ports.progress(p);
  }
  p = { ...p, current: '', finished: true };
  ports.progress(p);
  return p;
}

export function progressLine(p: UploadProgress): string {
  if (p.finished) return `完成：成功 ${p.total - p.errors.length} 张，失败 ${p.errors.length} 张。`;
  return `正在上传 ${Math.min(p.done + 1, p.total)} / ${p.total}：${p.current}`;
}

