// The values of the image size dialog: reading a stored width, checking the
// typed number, and the width it submits.

export type SizeUnit = 'px' | 'percent';

/** The input and unit a stored width opens with ("50%" gives 50 and percent). */
export function initialSize(width: string | null): { value: string; unit: SizeUnit } {
  const m = /^(\d+(?:\.\d+)?)(%|px)?$/.exec((width ?? '').trim());
  if (!m) return { value: '', unit: 'px' };
  return { value: m[1], unit: m[2] === '%' ? 'percent' : 'px' };
}

/** The width to store for a typed value, or null when the value is not valid:
 *  a finite number above 0, at most 100 percent or 10,000 pixels. */
export function submittedWidth(value: string, unit: SizeUnit): string | null {
  const text = value.trim();
  if (text === '' || !/^[+]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/.test(text)) return null;
  const n = Number(text);
  if (!Number.isFinite(n) || n <= 0) return null;
  if (n > (unit === 'percent' ? 100 : 10_000)) return null;
  return unit === 'percent' ? `${n}%` : String(n);
}
