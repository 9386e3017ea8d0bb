// Saving the S3 settings: the secret key goes to the host's credential store
// and the preferences keep the settings without it. Without a host (the web
// page), the secret stays in this page's memory only; the stored preferences
// never carry it (see storage/preferencesCodec).
import { isDesktop, s3SecretStore, type S3Config, type S3SecretStatus } from '../bridge/platform';
import type { UiPreferences } from '../common/preferences';
import { toS3Config, type S3Settings } from '../imageRules/classify';

export const S3_SAVED = 'S3 设置已保存';
export const S3_SAVED_MEMORY_ONLY = 'S3 设置已保存（未找到系统凭据存储，密钥只在本次运行期间保留）';

export interface S3SaveDeps {
  /** Null without a host. */
  storeSecret: ((config: S3Config) => Promise<S3SecretStatus>) | null;
  setS3(settings: S3Settings): void;
  notify(text: string): void;
}

export async function saveS3Settings(values: S3Settings, deps: S3SaveDeps): Promise<void> {
  if (!deps.storeSecret || values.secretKey.trim() === '') {
    deps.setS3(values);
    deps.notify(S3_SAVED);
    return;
  }
  try {
    const kept = await deps.storeSecret(toS3Config(values));
    deps.setS3({ ...values, secretKey: '' });
    deps.notify(kept.where === 'memory' ? S3_SAVED_MEMORY_ONLY : S3_SAVED);
  } catch {
    // The store refused: keep the secret for this page only.
    deps.setS3(values);
    deps.notify(S3_SAVED_MEMORY_ONLY);
  }
}

/** The controller's wiring: the host's store in the desktop shell, the preferences' `s3`. */
export function s3SaveDeps(setPrefs: (updater: (p: UiPreferences) => UiPreferences) => void, notify: (text: string) => void): S3SaveDeps {
  return {
    storeSecret: isDesktop() ? s3SecretStore : null,
    setS3: (settings) => setPrefs((p) => ({ ...p, s3: settings })),
    notify,
  };
}
