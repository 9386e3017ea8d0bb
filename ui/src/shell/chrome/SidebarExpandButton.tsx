// The button at the top left of the editing area that shows the hidden sidebar again.
export function SidebarExpandButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="sidebar-expand" title="显示侧边栏 (Ctrl+Shift+L)" aria-label="显示侧边栏" onClick={onClick}>
      <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
        <path d="M4 2 L8 6 L4 10" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
    </button>
  );
}
