// The interface preferences record with its defaults, and the rule for
// merging stored preferences over a base.
import type { S3Config } from '../bridge/platform';

export interface S3Settings extends S3Config {
  autoUpload: boolean;
}

export const DEFAULT_S3_SETTINGS: S3Settings = {
  endpoint: '',
  region: '',
  bucket: '',
  accessKey: '',
  secretKey: '',
  prefix: '',
  publicBase: '',
  autoUpload: false,
};

export interface UiPreferences {
  theme: string;
  sidebar: boolean;
  sidebarWidth: number;
  autosave: boolean;
  autosaveSeconds: number;
  docTheme: string;
  customCss: string;
  focusMode: boolean;
  typewriter: boolean;
  shortcuts: Record<string, string>;
  s3: S3Settings;
  [key: string]: unknown;
}

export const DEFAULT_UI_PREFERENCES: UiPreferences = {
  theme: 'light',
  sidebar: true,
  sidebarWidth: 250,
  autosave: true,
  autosaveSeconds: 30,
  docTheme: 'default',
  customCss: '',
  focusMode: false,
  typewriter: false,
  shortcuts: {},
  s3: DEFAULT_S3_SETTINGS,
};

/** Stored preferences over a base: each stored key replaces the base's key
 *  whole, except `s3`, whose fields are first merged over the S3 defaults. */
export function mergePreferences(base: UiPreferences, stored: unknown): UiPreferences {
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return base;
  const obj = { ...(stored as Record<string, unknown>) };
  if (obj.s3 && typeof obj.s3 === 'object') obj.s3 = { ...DEFAULT_S3_SETTINGS, ...(obj.s3 as object) };
  return { ...base, ...obj } as UiPreferences;
}

/** Parses stored preference text and merges it; null when it does not parse. */
export function parseStoredPreferences(base: UiPreferences, text: string): UiPreferences | null {
  try {
    return mergePreferences(base, JSON.parse(text));
  } catch {
    return null;
  }
}
