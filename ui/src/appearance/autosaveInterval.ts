// The autosave interval as the user enters it: 10 to 600 seconds; a field
// that is empty or not a number gives the default.
export const AUTOSAVE_MIN_SECONDS = 10;
export const AUTOSAVE_MAX_SECONDS = 600;
export const AUTOSAVE_DEFAULT_SECONDS = 30;

export function clampAutosaveSeconds(text: string): number {
  const trimmed = text.trim();
  const n = trimmed === '' ? NaN : Number(trimmed);
  if (!Number.isFinite(n)) return AUTOSAVE_DEFAULT_SECONDS;
  return Math.min(AUTOSAVE_MAX_SECONDS, Math.max(AUTOSAVE_MIN_SECONDS, n));
}
