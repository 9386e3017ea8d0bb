// A select control whose list is drawn in a layer over the whole page, so it
// is never clipped by a dialog or a scrolling panel.
import { useCallback, useEffect, useRef, useState } from 'react';
import { dropdownPlacement, useDismiss, type DropdownPlacement } from './popup';

export interface DropdownOption {
  value: string;
  label: string;
}

export interface DropdownProps {
  value: string;
  options: DropdownOption[];
  onChange: (value: string) => void;
  disabled?: boolean;
  ariaLabel?: string;
}

export function Dropdown({ value, options, onChange, disabled, ariaLabel }: DropdownProps) {
  const [place, setPlace] = useState<DropdownPlacement | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const open = place !== null;
  const close = useCallback(() => setPlace(null), []);
  useDismiss([buttonRef, listRef], open, close);

  useEffect(() => {
    if (!open) return;
    window.addEventListener('resize', close);
    return () => window.removeEventListener('resize', close);
  }, [open, close]);

  // Focus goes to the selected option (or the first) when the list opens.
  useEffect(() => {
    if (!open || !listRef.current) return;
    const buttons = listRef.current.querySelectorAll<HTMLButtonElement>('button');
    const idx = Math.max(0, options.findIndex((o) => o.value === value));
    buttons[idx]?.focus();
    // only on opening
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const current = options.find((o) => o.value === value) ?? options[0];

  const toggle = () => {
    if (open) {
      setPlace(null);
      return;
    }
    const r = buttonRef.current!.getBoundingClientRect();
    setPlace(dropdownPlacement(r, options.length));
  };

  const onListKey = (e: React.KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const buttons = Array.from(listRef.current?.querySelectorAll<HTMLButtonElement>('button') ?? []);
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    let next: number;
    if (at < 0) next = 0;
    else if (e.key === 'ArrowDown') next = Math.min(buttons.length - 1, at + 1);
    else next = Math.max(0, at - 1);
    buttons[next]?.focus();
  };

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="dropdown-button"
        disabled={disabled}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={ariaLabel}
        onClick={toggle}
      >
        <span className="dropdown-label">{current?.label ?? ''}</span>
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
          <path d="M2 3.5 L5 6.5 L8 3.5" fill="none" stroke="currentColor" strokeWidth="1.3"
            strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      </button>
      {place && (
        <div
          ref={listRef}
          className="dropdown-menu"
          role="listbox"
          style={{ left: place.left, top: place.top, width: place.width, maxHeight: place.maxHeight }}
          onKeyDown={onListKey}
        >
          {options.map((o) => (
            <button
              key={o.value}
              type="button"
              role="option"
              aria-selected={o.value === value}
              className={o.value === value ? 'selected' : undefined}
              onClick={() => {
                setPlace(null);
                onChange(o.value);
              }}
            >
              {o.label}
            </button>
          ))}
        </div>
      )}
    </>
  );
}
