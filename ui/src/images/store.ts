// Where a pasted or dropped image goes: a file in the asset folder beside a
// saved document (in the desktop shell), else an inline data address.

export interface StoreImagePorts {
  desktop: boolean;
  saveBytesToAssets(docPath: string, fileName: string, base64: string): Promise<string>;
  now(): number;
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

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error ?? new Error('读取图片失败'));
    r.readAsDataURL(file);
  });
}

export async function storeImageFile(docPath: string | null, file: File, ports: StoreImagePorts): Promise<string> {
  if (ports.desktop && docPath) {
    const dataUrl = await readAsDataUrl(file);
    const base64 = dataUrl.slice(dataUrl.indexOf(',') + 1);
    const link = await ports.saveBytesToAssets(docPath, pastedImageName(file, ports.now()), base64);
    ports.afterStore?.(docPath, link);
    return link;
  }
  let src: string;
  try {
    src = await readAsDataUrl(file);
  } catch {
    return URL.createObjectURL(file);
  }
  if (src.startsWith('data:')) ports.afterStore?.(docPath, src);
  return src;
}
