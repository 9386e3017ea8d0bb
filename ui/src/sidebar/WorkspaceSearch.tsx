// Full-text search over the workspace folder: only the newest request's
// answer is shown; a change of folder clears the shown results at once and
// keeps the typed query and the case option.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../editor/documents';
import { workspaceSearch, type SearchFile } from '../bridge/platform';
import { ProgressiveRows } from './ProgressiveRows';

export interface WorkspaceSearchProps {
  root: string | null;
  desktopMode: boolean;
  /** Opens a hit: its file, the query of the shown results, its line. */
  onOpen(path: string, query: string, line: number): void;
}

interface Shown {
  query: string;
  files: SearchFile[];
}

const hitRows = (f: SearchFile) => 1 + f.matches.length;
/** About what a row of the results takes (a hit, or a file's name and its share of the gap between files). */
const HIT_ROW_HEIGHT = 25;

/** The host stops its walk once this many files matched. */
export const SEARCH_FILE_CAP = 300;

/** The summary line; at the host's cap of files it says the list was cut there. */
export function searchSummary(files: SearchFile[]): string {
  if (files.length === 0) return '没有找到匹配。';
  const hits = files.reduce((n, f) => n + f.matches.length, 0);
  const cut = files.length >= SEARCH_FILE_CAP ? `（仅显示前 ${SEARCH_FILE_CAP} 个文件）` : '';
  return `${files.length} 个文件 · ${hits} 处匹配${cut}`;
}

export function WorkspaceSearch({ root, desktopMode, onOpen }: WorkspaceSearchProps) {
  const [typed, setTyped] = useState('');
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [shown, setShown] = useState<Shown | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const requests = useRef(0);
  const query = shown?.query ?? '';
  // The rows render again only for a new answer or a new opener, not when a
  // slice of them is added.
  const renderFile = useCallback(
    (f: SearchFile) => (
      <div key={f.path} className="ws-search-file">
        <div className="ws-search-name" title={f.path}>
          {f.name}
        </div>
        {f.matches.map((m) => (
          <button
            key={m.line}
            type="button"
            className="ws-search-hit"
            title={`${f.path}:${m.line}`}
            onClick={() => onOpen(f.path, query, m.line)}
          >
            <span className="ws-search-line">{m.line}</span>
            <span className="ws-search-text">{m.text}</span>
          </button>
        ))}
      </div>
    ),
    [onOpen, query],
  );

  // A new folder: the old folder's results go at once, and a request still
  // running for it no longer counts.
  useEffect(() => {
    requests.current += 1;
    setShown(null);
    setError(null);
    setBusy(false);
  }, [root]);

  if (!desktopMode) return <div className="sidebar-empty">Web 降级模式不支持工作区搜索。</div>;
  if (!root) return <div className="sidebar-empty">先打开一个文件夹，再搜索其中的文档。</div>;

  const run = () => {
    const query = typed.trim();
    if (!root || query === '') return;
    const id = ++requests.current;
    setBusy(true);
    setError(null);
    workspaceSearch(root, query, caseSensitive).then(
      (files) => {
        if (id !== requests.current) return;
        setShown({ query, files });
        setBusy(false);
      },
      (e) => {
        if (id !== requests.current) return;
        setError(errorText(e));
        setBusy(false);
      },
    );
  };

  return (
    <div className="ws-search">
      <div className="ws-search-box">
        <input
          type="text"
          value={typed}
          placeholder="搜索工作区文档…"
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.nativeEvent.isComposing) run();
          }}
        />
        <button
          type="button"
          className={caseSensitive ? 'ws-search-aa on' : 'ws-search-aa'}
          aria-pressed={caseSensitive}
          aria-label="区分大小写"
          title="区分大小写"
          onClick={() => setCaseSensitive((c) => !c)}
        >
          Aa
        </button>
        <button
          type="button"
          className="ws-search-go"
          aria-label="搜索"
          title="搜索（Enter）"
          disabled={busy || typed.trim() === ''}
          onClick={run}
        >
          {busy ? <span className="ws-spin" /> : <span aria-hidden="true">⌕</span>}
        </button>
      </div>
      {error !== null && <div className="sidebar-empty">{error}</div>}
      {shown && (
        <>
          <div className="ws-search-summary">{searchSummary(shown.files)}</div>
          <div className="ws-search-results">
            <ProgressiveRows items={shown.files} sizeOf={hitRows} rowHeight={HIT_ROW_HEIGHT} renderRow={renderFile} />
          </div>
        </>
      )}
    </div>
  );
}
