// What the editing area shows while no tab is active.
export function EmptyState({ onNew, onOpen }: { onNew: () => void; onOpen: () => void }) {
  return (
    <div className="empty-state">
      <h2>没有打开的文档</h2>
      <p>用 Ctrl+N 新建，或 Ctrl+O 打开一个 Markdown 文件。</p>
      <div>
        <button type="button" className="primary" onClick={onNew}>
          新建文档
        </button>
        <button type="button" onClick={onOpen}>
          打开文件…
        </button>
      </div>
    </div>
  );
}
