import type { ReactNode } from 'react';

/** Wraps its child with a small bubble that appears above it on hover or
 *  keyboard focus (timing and look are in the style sheet). */
export function Tooltip({ label, children }: { label: string; children: ReactNode }) {
  return (
    <span className="tooltip-wrap">
      {children}
      <span className="tooltip-bubble" aria-hidden="true">
        {label}
      </span>
    </span>
  );
}
