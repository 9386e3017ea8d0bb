// The HTML menu bar: one title per menu, a drop-down list under the open one.
import { useEffect, useRef, useState } from 'react';
import type { Menu } from '../menus';
import { countRender } from '../../common/renderProbe';

export function MenuBar({ menus }: { menus: Menu[] }) {
  countRender('MenuBar');
  const [openLabel, setOpenLabel] = useState<string | null>(null);
  const barRef = useRef<HTMLElement>(null);

  useEffect(() => {
    if (openLabel === null) return;
    const onDown = (e: MouseEvent) => {
      if (barRef.current && e.target instanceof Node && !barRef.current.contains(e.target)) setOpenLabel(null);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpenLabel(null);
    };
    document.addEventListener('mousedown', onDown, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [openLabel]);

  return (
    <nav className="menubar" ref={barRef}>
      {menus.map((menu) => {
        const isOpen = openLabel === menu.label;
        return (
          <div className="menu" key={menu.label}>
            <button
              type="button"
              className={isOpen ? 'menu-title open' : 'menu-title'}
              aria-haspopup="menu"
              aria-expanded={isOpen}
              onClick={() => setOpenLabel(isOpen ? null : menu.label)}
              onMouseEnter={() => {
                if (openLabel !== null && !isOpen) setOpenLabel(menu.label);
              }}
            >
              {menu.label}
            </button>
            {isOpen && (
              <div className="menu-dropdown" role="menu" aria-label={menu.label}>
                {menu.items.map((item, i) =>
                  item.divider ? (
                    <div className="menu-divider" role="separator" key={`d${i}`} />
                  ) : (
                    <button
                      type="button"
                      role="menuitem"
                      className="menu-item"
                      key={`${i}:${item.label}`}
                      disabled={item.disabled}
                      onClick={() => {
                        setOpenLabel(null);
                        item.onClick?.();
                      }}
                    >
                      <span className="menu-check">{item.checked ? '✓' : ''}</span>
                      <span className="menu-label">{item.label}</span>
                      {item.shortcut && <span className="menu-shortcut">{item.shortcut}</span>}
                    </button>
                  ),
                )}
              </div>
            )}
          </div>
        );
      })}
    </nav>
  );
}
