// The stored form of the interface preferences: the JSON text of the whole
// record, never holding the S3 secret key (the system's credential store
// keeps it), and the initial preferences of a page from browser storage.
import { DEFAULT_UI_PREFERENCES, mergePreferences, type UiPreferences } from '../common/preferences';
import { readJson, STORAGE_KEYS, type KeyValueStorage } from './browserStorage';

/** A stored object without `s3.secretKey` (a copy; the argument is kept). */
function withoutSecret(value: unknown): unknown {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return value;
  const obj = value as Record<string, unknown>;
  const s3 = obj.s3;
  if (!s3 || typeof s3 !== 'object' || Array.isArray(s3) || !('secretKey' in s3)) return value;
  const { secretKey: _drop, ...rest } = s3 as Record<string, unknown>;
  return { ...obj, s3: rest };
}

/** The text stored for the preferences. */
export function preferencesText(prefs: UiPreferences): string {
  return JSON.stringify(withoutSecret(prefs));
}

/** Stored preference text with any secret key removed; text that does not
 *  parse is returned as it is (reading treats it as missing anyway). */
export function stripSecretFromText(text: string): string {
  try {
    return JSON.stringify(withoutSecret(JSON.parse(text)));
  } catch {
    return text;
  }
}

/** The defaults with the browser copy ("vantorel:ui") merged over them. */
export function defaultUiPreferences(storage: KeyValueStorage | null): UiPreferences {
  if (!storage) return DEFAULT_UI_PREFERENCES;
  try {
    return mergePreferences(DEFAULT_UI_PREFERENCES, readJson(storage, STORAGE_KEYS.ui, {}));
  } catch {
    return DEFAULT_UI_PREFERENCES;
  }
}
