// The source editor comes in a module of its own, loaded the first time
// source mode is shown; until then its place says it is loading.
import { useEffect, useState, type ComponentType } from 'react';
import { installPageIdleCallbacks } from './idleCallback';
import type { SourceEditorProps } from './sourceTypes';

let loaded: ComponentType<SourceEditorProps> | null = null;
let loading: Promise<ComponentType<SourceEditorProps>> | null = null;

function loadSourceEditor(): Promise<ComponentType<SourceEditorProps>> {
  // The code editor's background parser looks for idle callbacks as it loads.
  installPageIdleCallbacks();
  loading ??= import('./SourceEditor').then((m) => (loaded = m.SourceEditor));
  loading.catch(() => {
    loading = null;
  });
  return loading;
}

export function LazySourceEditor(props: SourceEditorProps) {
  const [Editor, setEditor] = useState<ComponentType<SourceEditorProps> | null>(() => loaded);
  useEffect(() => {
    if (Editor) return;
    let live = true;
    loadSourceEditor().then(
      (c) => live && setEditor(() => c),
      (e) => console.error('源码编辑器载入失败', e),
    );
    return () => {
      live = false;
    };
  }, [Editor]);
  if (!Editor) return <div className="empty-state">正在加载源码编辑器…</div>;
  return <Editor {...props} />;
}
