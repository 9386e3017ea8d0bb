// Where a pasted or dropped image goes: a file in the asset folder beside a
// saved document (in the desktop shell), else an inline data address; never a
// page-local address. A file dropped from a file manager is read through the
// host.
import { readFileBase64 } from '../bridge/platform';
import { localPathOf } from '../imageRules/droppedFiles';

export interface StoreImagePorts {
  desktop: boolean;
  saveBytesToAssets(docPath: string, fileName: string, base64: string): Promise<string>;
  now(): number;
  /** Reads a dropped local file (the host's read as Base64 by default). */
  readFileBase64?(path: string): Promise<string>;
  /** Started after the image is stored (automatic upload); never awaited. */
  afterStore?(docPath: string | null, src: string): void;
}

/** The name an image file is stored under: its own, unless it has none or the
 *  generic name clipboards give, then a time-stamped one. */
export function pastedImageName(file: { name: string; type: string }, nowMs: number): string {
  if (file.name && file.name !== 'image.png') return file.name;
  const ext = (file.type.split('/')[1] || 'png').replace('jpeg', 'jpg');
  return `image-${nowMs}.${ext || 'png'}`;
}

function readAsDataUrl(file: File, ports: StoreImagePorts): Promise<string> {
  const path = localPathOf(file);
  if (path !== undefined) {
    return (ports.readFileBase64 ?? readFileBase64)(path).then((b64) => `data:${file.type};base64,${b64}`);
  }
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error ?? new Error('读取图片失败'));
    r.readAsDataURL(file);
  });
}

export async function storeImageFile(docPath: string | null, file: File, ports: StoreImagePorts): Promise<string> {
  if (ports.desktop && docPath) {
    const dataUrl = await readAsDataUrl(file, ports);
    const base64 = dataUrl.slice(dataUrl.indexOf(',') + 1);
    const link = await ports.saveBytesToAssets(docPath, pastedImageName(file, ports.now()), base64);
    ports.afterStore?.(docPath, link);
    return link;
  }
  // A file that cannot be read is refused: a page-local address ("blob:")
  // would name nothing once the document is saved.
  const src = await readAsDataUrl(file, ports);
  ports.afterStore?.(docPath, src);
  return src;
}
