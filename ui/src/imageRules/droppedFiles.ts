// Files dropped from a file manager. The web view hands the page such a drop
// as a list of addresses (text/uri-list) without the files and with their
// `file:` entries hidden; the host keeps their local paths and reads the
// files when they are stored.

/** The last name of a path ("/" and "\" both separate). */
export function fileNameOfPath(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? '';
}

const IMAGE_TYPES: Record<string, string> = {
  png: 'image/png',
  apng: 'image/apng',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  jfif: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  avif: 'image/avif',
  svg: 'image/svg+xml',
  bmp: 'image/bmp',
  ico: 'image/x-icon',
  tif: 'image/tiff',
  tiff: 'image/tiff',
};

/** The image type a file's name gives it, as a browser types a dropped file; null for other files. */
export function imageTypeOfPath(path: string): string | null {
  const name = fileNameOfPath(path);
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return null;
  return IMAGE_TYPES[name.slice(dot + 1).toLowerCase()] ?? null;
}

/** Bytes given as Base64 made into a file, as the page would have received it. */
export function fileFromBase64(base64: string, name: string, type: string): File {
  const bin = atob(base64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new File([bytes], name, { type });
}

// Dropped files stand for a local file that the host reads when the file is
// stored: the page never holds their bytes before that.
const localPaths = new WeakMap<File, string>();

/** A file standing for the local file at `path`, typed as given. */
export function localFile(path: string, type: string): File {
  const file = new File([], fileNameOfPath(path), { type });
  localPaths.set(file, path);
  return file;
}

/** The local path a file made by `localFile` stands for. */
export function localPathOf(file: File): string | undefined {
  return localPaths.get(file);
}
