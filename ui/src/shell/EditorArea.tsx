// The editing area of the window: the empty state without an active tab, else
// the active document.
import type { Tab } from '../editor/tabs';

export interface EditorAreaProps {
  tabs: Tab[];
  active: Tab | null;
  zoom: number;
  remountCounters: Record<string, number>;
  onNew: () => void;
  onOpen: () => void;
}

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

export function EditorArea(props: EditorAreaProps) {
  const { active } = props;
  return (
    <div className="editor-area" style={{ ['--doc-zoom' as string]: String(props.zoom) }}>
      {!active && <EmptyState onNew={props.onNew} onOpen={props.onOpen} />}
      {active && (
        <section className="editor-scroll active plain-pane" key={`${active.id}:${props.remountCounters[active.id] ?? 0}`}>
          <div className="plain-pane-banner" role="note">
            只读文本视图：所见即所得编辑器尚未接入，这里只显示文档的 Markdown 原文。
          </div>
          <pre className="plain-pane-text" aria-readonly="true" data-tab-id={active.id}>
            {active.content}
          </pre>
        </section>
      )}
    </div>
  );
}
