// Link addresses that dialogs may write: script and non-image data addresses
// never become links.
import { isUnsafeAddress } from '../export/unsafeAddress';

/** The trimmed address, or null when it is empty or a script or data address. */
export function acceptableLink(input: string): string | null {
  const href = input.trim();
  if (href === '' || isUnsafeAddress(href, false)) return null;
  return href;
}
