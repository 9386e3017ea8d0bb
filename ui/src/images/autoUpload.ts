// Automatic upload right after an image is stored: in the background, with
// one retry of the replacement when the new node was not in the document yet.
import { isS3ConfigUsable, type S3Settings } from '../imageRules/classify';
import { uploadImageSource, type UploadPorts } from './upload';

export const AUTO_REPLACE_RETRY_MS = 900;
export const AUTO_NOT_REPLACED = '图片已上传到 S3，但引用替换未生效，可用「上传文档图片到 S3」再同步一次';
export const AUTO_FAILED = '图片自动上传失败（已保留本地引用）：';
export const AUTO_SECRET_MISSING = 'S3 密钥未保存，图片已保留在本地，请在 S3 设置中重新填写 Secret Key';

export interface AutoUploadDeps extends UploadPorts {
  desktop: boolean;
  s3(): S3Settings;
  usable(s3: S3Settings): Promise<boolean>;
  /** Replaces the source in the tab's pane; 0 when the pane is gone. */
  replace(from: string, to: string): number;
  notify(text: string): void;
  wait(ms: number): Promise<void>;
}

export async function autoUploadImage(docPath: string | null, src: string, deps: AutoUploadDeps): Promise<void> {
  const s3 = deps.s3();
  if (!deps.desktop || !s3.autoUpload) return;
  if (!(await deps.usable(s3))) {
    // Filled settings whose secret is gone (kept only in memory by an
    // earlier run): the user must hear why the image stays local.
    if (isS3ConfigUsable(s3, true)) deps.notify(AUTO_SECRET_MISSING);
    return;
  }
  let url: string;
  try {
    url = await uploadImageSource(docPath, src, deps);
  } catch (e) {
    deps.notify(AUTO_FAILED + (e instanceof Error ? e.message : String(e)));
    return;
  }
  if (deps.replace(src, url) > 0) return;
  await deps.wait(AUTO_REPLACE_RETRY_MS);
  if (deps.replace(src, url) === 0) deps.notify(AUTO_NOT_REPLACED);
}
