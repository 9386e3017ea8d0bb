// The two frames every dialog uses: a dimmed backdrop over the window with a
// centred box; the backdrop of `ModalFrame` cancels, that of `StaticModalFrame` does not.
import type { ReactNode } from 'react';

export function ModalFrame({
  children,
  onCancel,
  className,
}: {
  children: ReactNode;
  onCancel: () => void;
  /** Extra class of the box, for a dialog with a layout of its own. */
  className?: string;
}) {
  return (
    <div className="modal-backdrop" onClick={onCancel}>
      <div className={className ? `modal ${className}` : 'modal'} role="dialog" aria-modal="true"
        onClick={(e) => e.stopPropagation()}>
        {children}
      </div>
    </div>
  );
}

/** Like ModalFrame, but the backdrop does not close the dialog. */
export function StaticModalFrame({ children, wide }: { children: ReactNode; wide?: boolean }) {
  return (
    <div className="modal-backdrop">
      <div className={wide ? 'modal wide' : 'modal'} role="dialog" aria-modal="true">
        {children}
      </div>
    </div>
  );
}
