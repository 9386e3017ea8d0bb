/*
 * The WYSIWYG editor of one tab.
 *
 * How the controller mounts panes (see also `useEditorArea` in editorArea.tsx,
 * which does all of this for it):
 *   <section className="editor-scroll tab-pane active?">
 *     <EditorPane
 *       key={`${tab.id}:${remountCounter}`}   // a new key builds a new pane from the tab's text
 *       tabId={tab.id}
 *       initialMarkdown={tab.content}          // read once; a mounted pane never re-reads it
 *       onMarkdown={(id, md) => dispatch({ type: 'updateContent', id, content: md })}
 *       onEditPending={(id, pending) => dispatch({ type: 'editPending', id, pending })}
 *       onEditCounts={(id, delta) => dispatch({ type: 'editCounts', id, delta })}
 *       onFinalMarkdown={(id, md) => dispatch({ type: 'syncEditorContent', id, content: md })}
 *       onCursor={(pos) => ...status bar...}
 *       onReady={(handle) => ...store the handle (emptyPaneHandle when the pane goes)...}
 *       onImageFile / onImageError / resolveImageDisplay / focusMode / typewriter
 *     />
 *   </section>
 * The pane must sit inside an element of class `editor-scroll` (typewriter
 * scrolling and the table tool bar follow that element's scrolling).
 *
 * Reports: `onEditPending(id, true)` comes synchronously with the first edit
 * after the last report, so the tab is known to be dirty at once. The text is
 * written only when a flow takes it (the handle's `flushMarkdown`, reached
 * through `takePendingText`), never on its own per pause: 200 ms after the last
 * edit the pane compares its blocks with those of the text last reported and
 * hands the tab only how the counts moved (`onEditCounts`), from the changed
 * blocks alone. A pause after an edit of a heading (the outline reads the
 * text), or of more blocks than `SUMMARY_MAX_BLOCKS`, reports the text
 * through `onMarkdown` instead. When the document is back at the reported one
 * by then (typed and undone), `onEditPending(id, false)` comes instead. A chunked load reports nothing when it completes
 * unless the shown part was edited meanwhile: then the whole document is
 * reported as an edit at completion. Edits are refused only after a failed
 * load (see loadGuard.ts). `onFinalMarkdown` is the document when the pane goes. Before
 * the final report, an edit not reported yet goes out through `onMarkdown`,
 * so it is never taken for saved text.
 */
import { useEffect, useRef, useState } from 'react';
import type { Node as PMNode } from '@milkdown/kit/prose/model';
import { createEditor, viewOf, errorText, type CursorLineCol, type Editor } from '../wysiwyg/editorSetup';
import { getMarkdown, warmMarkdown } from '../wysiwyg/markdownIO';
import type { CountsDelta } from '../blockCounts';
import { changedBlocks, countsDelta, sameContent, touchesHeadings } from './editSummary';
import { programPlugins } from '../wysiwyg/pluginSlots';
import { TableToolbar } from '../wysiwyg/TableToolbar';
import { createParsed, DocumentTooComplexError } from '../wysiwyg/parsedDocument';
import { forgetOpenRun } from '../wysiwyg/blockSource';
import { PlainTextView } from '../wysiwyg/PlainTextView';
import { IncompleteLoadError, prepareChunkedLoad } from './chunks';
import { editTracker } from './editTracker';
import { loadGuard } from './loadGuard';
import { blockWindow } from './blockWindow';
import { findHighlight } from './findHighlight';
import { warmEditorSoon } from './warmEditor';
import './pane.css';
import { REPORT_DELAY_MS } from './reportDelay';
import { createPaneHandle, emptyPaneHandle, type EditorPaneHandle } from './handle';
import { forgetMatches, initialFindState } from './handleFind';
import { releaseMemorySoon } from '../../bridge/memoryRelease';

export interface EditorPaneProps {
  tabId: string;
  initialMarkdown: string;
  onMarkdown: (tabId: string, markdown: string) => void;
  /** True on the first edit after the last report; false when the document
   *  went back to the reported one before its report was due. */
  onEditPending?: (tabId: string, pending: boolean) => void;
  /** After a pause in typing: how the counts of the document differ from
   *  those of the text last reported (the tab's text). */
  onEditCounts?: (tabId: string, delta: CountsDelta) => void;
  onFinalMarkdown?: (tabId: string, markdown: string) => void;
  onCursor?: (pos: CursorLineCol) => void;
  onReady?: (handle: EditorPaneHandle) => void;
  /** Once the whole document is in the pane (after the last chunk of a long
   *  one), or the pane shows it as plain text: what is searched now is all of it. */
  onLoaded?: () => void;
  onImageFile?: (file: File) => Promise<string>;
  onImageError?: (message: string) => void;
  resolveImageDisplay?: (src: string) => Promise<string | null>;
  focusMode?: boolean;
  typewriter?: boolean;
}

export { REPORT_DELAY_MS };

/** A pause after an edit of more top-level blocks than this reports the text itself. */
export const SUMMARY_MAX_BLOCKS = 64;

interface Progress {
  done: number;
  total: number;
}

export function EditorPane(props: EditorPaneProps) {
  const { tabId } = props;
  const wrapRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const [editor, setEditor] = useState<Editor | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  // A document too complex for the editor: shown read-only as its text.
  const [plainText, setPlainText] = useState<string | null>(null);
  const [toolbarPos, setToolbarPos] = useState<{ top: number; left: number } | null>(null);
  const editorRef = useRef<Editor | null>(null);

  useEffect(() => {
    const host = hostRef.current!;
    const wrap = wrapRef.current!;
    let removed = false;
    const gone = new AbortController();
    // While the initial load is pending nothing is reported; a failed load
    // never reports, so a partial document cannot replace the tab's text.
    let pending = false;
    let failed = false;
    let reportedDoc: PMNode | null = null;
    // An edit the tab has been told about whose text it has not got yet.
    let editPending = false;
    let editedDuringLoad = false;
    let reportTimer = 0;
    let table: HTMLElement | null = null;
    let tableFrame = 0;
    let typeFrame = 0;
    const find = initialFindState();

    const scroller = (wrap.closest('.editor-scroll') as HTMLElement | null) ?? null;
    const positionToolbar = () => {
      tableFrame = 0;
      if (removed) return;
      if (!table || !table.isConnected) {
        setToolbarPos(null);
        return;
      }
      const W = wrap.getBoundingClientRect();
      const T = table.getBoundingClientRect();
      const top = Math.max(0, T.top - W.top - 38);
      const left = Math.max(0, T.left - W.left);
      setToolbarPos((p) => (p && p.top === top && p.left === left ? p : { top, left }));
    };
    const scheduleToolbar = () => {
      if (!tableFrame) tableFrame = requestAnimationFrame(positionToolbar);
    };
    const onScroll = () => {
      if (editorRef.current) scheduleToolbar();
    };
    scroller?.addEventListener('scroll', onScroll, { passive: true });
    // The table moves without a scroll when the pane's own box changes (the
    // sidebar hidden or shown, the window resized): the bar follows it.
    const paneResized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => {
      if (table) scheduleToolbar();
    });
    paneResized?.observe(wrap);

    const typewriterScroll = (ed: Editor) => {
      if (typeFrame) return;
      typeFrame = requestAnimationFrame(() => {
        typeFrame = 0;
        if (removed || !scroller) return;
        try {
          const v = viewOf(ed);
          const c = v.coordsAtPos(v.state.selection.from);
          const middle = (c.top + c.bottom) / 2;
          const rect = scroller.getBoundingClientRect();
          const target = middle - rect.top + scroller.scrollTop - scroller.clientHeight / 2;
          if (Math.abs(target - scroller.scrollTop) > 6) scroller.scrollTop = target;
        } catch {
          /* no caret to follow */
        }
      });
    };

    const setEditPending = (on: boolean) => {
      if (editPending === on) return;
      editPending = on;
      propsRef.current.onEditPending?.(tabId, on);
    };
    // Reports an edit not reported yet; returns the text reported now (null: nothing new).
    const flushMarkdown = (): string | null => {
      if (reportTimer) {
        window.clearTimeout(reportTimer);
        reportTimer = 0;
      }
      const ed = editorRef.current;
      if (!ed || pending || failed) return null;
      try {
        const doc = viewOf(ed).state.doc;
        // Shared nodes compare by identity, so this costs the changed blocks.
        if (reportedDoc && doc.eq(reportedDoc)) {
          setEditPending(false);
          return null;
        }
        const md = getMarkdown(ed);
        forgetMatches(find);
        reportedDoc = doc;
        editPending = false;
        propsRef.current.onMarkdown(tabId, md);
        return md;
      } catch {
        /* nothing to flush; a pending edit keeps the tab dirty */
        return null;
      }
    };
    // A pause in typing: the tab hears how the counts moved, from the changed
    // blocks alone; the text stays in the editor until a flow takes it.
    const summarise = () => {
      const ed = editorRef.current;
      if (!ed || pending || failed || !reportedDoc || !editPending) return;
      try {
        const doc = viewOf(ed).state.doc;
        const change = changedBlocks(reportedDoc, doc);
        if (sameContent(change)) {
          setEditPending(false);
          return;
        }
        if (touchesHeadings(change) || change.removed.length + change.added.length > SUMMARY_MAX_BLOCKS) {
          flushMarkdown();
          return;
        }
        const delta = ed.action((ctx) => countsDelta(ctx, change));
        // Matches found before the edit no longer stand where they were.
        forgetMatches(find);
        propsRef.current.onEditCounts?.(tabId, delta);
      } catch {
        /* the counts wait for the text; the tab stays dirty */
      }
    };
    // Synchronously with every edit of the document: the first one after a
    // report marks the tab dirty; the counts follow when typing pauses.
    const onEdit = () => {
      if (failed || removed || !editorRef.current) return;
      // An edit of the part already shown while the rest loads is reported with the whole document at the end.
      if (pending) {
        editedDuringLoad = true;
        return;
      }
      setEditPending(true);
      if (reportTimer) window.clearTimeout(reportTimer);
      reportTimer = window.setTimeout(() => {
        reportTimer = 0;
        if (!removed) summarise();
      }, REPORT_DELAY_MS);
    };

    const load = prepareChunkedLoad(props.initialMarkdown);
    pending = load !== null;
    const opts = propsRef.current;
    let created: Editor | null = null;
    const firstText = load ? load.firstChunk : props.initialMarkdown;
    // Nothing of such a document is ever reported: the tab keeps its text.
    const showAsPlainText = () => {
      failed = true;
      pending = false;
      if (removed) return;
      setProgress(null);
      setPlainText(props.initialMarkdown);
      propsRef.current.onReady?.(emptyPaneHandle);
      propsRef.current.onLoaded?.();
    };
    const ed = createEditor(
      host,
      firstText,
      {
        onCursor: (pos) => {
          propsRef.current.onCursor?.(pos);
          if (propsRef.current.typewriter && created) typewriterScroll(created);
        },
        onTableContext: (inTable, el) => {
          table = inTable ? el : null;
          if (table) scheduleToolbar();
          else setToolbarPos(null);
        },
      },
      {
        onImageFile: (file) =>
          propsRef.current.onImageFile ? propsRef.current.onImageFile(file) : Promise.resolve(URL.createObjectURL(file)),
        onImageError: (m) => propsRef.current.onImageError?.(m),
        resolveImageDisplay: opts.resolveImageDisplay,
      },
    )
      .use(editTracker(onEdit))
      .use(loadGuard(() => failed))
      .use(findHighlight())
      .use(blockWindow());

    createParsed(ed, firstText, gone.signal).then(
      async (made) => {
        if (removed) {
          forgetOpenRun(made.ctx);
          made.destroy().catch(() => {});
          return;
        }
        created = made;
        editorRef.current = made;
        warmEditorSoon();
        const view = viewOf(made);
        reportedDoc = view.state.doc;
        setEditor(made);
        const slots = programPlugins();
        slots.setFocusModeEnabled?.(!!propsRef.current.focusMode);
        slots.refreshFocusMode?.(view);
        propsRef.current.onReady?.(createPaneHandle(made, () => hostRef.current, find, flushMarkdown));
        if (load) {
          // Edits of the part shown are taken meanwhile and reported at the end. The
          // badge shows at once; its count of chunks is a guess from the
          // text's length until the rest is split, after the first frame.
          setProgress({ done: 1, total: load.guessedChunks });
          try {
            const shown = view.state.doc.childCount;
            const appended = await load.appendRest(
              made,
              (done, total) => {
                if (!removed) setProgress({ done, total });
              },
              () => removed,
            );
            // Nothing but the appends changed the document: it holds every
            // block read, or the load failed (a partial document is never
            // reported, and the tab keeps its text).
            const count = view.state.doc.childCount;
            if (!removed && !editedDuringLoad && count !== shown + appended) {
              throw new IncompleteLoadError(`载入的文档块数不符：应有 ${shown + appended} 块，实有 ${count} 块`);
            }
          } catch (e) {
            if (e instanceof DocumentTooComplexError) {
              showAsPlainText();
              return;
            }
            console.error('分片载入失败', e);
            failed = true;
            pending = false;
            if (!removed) {
              setProgress(null);
              setLoadError(errorText(e));
            }
            return;
          }
          if (removed) return;
          pending = false;
          setProgress(null);
          if (editedDuringLoad) {
            // Edited meanwhile: the whole document goes to the tab as an edit.
            setEditPending(true);
            flushMarkdown();
          } else {
            // The loaded text is the tab's text: nothing to write or report.
            reportedDoc = view.state.doc;
          }
        }
        propsRef.current.onLoaded?.();
        // Blocks written now, while nothing happens, are not written on the first report.
        // A document loaded in pieces then has the page process give back the load's garbage.
        warmMarkdown(made, () => removed).then(
          () => {
            if (load && !removed) releaseMemorySoon(false);
          },
          () => {},
        );
      },
      (e) => {
        if (e instanceof DocumentTooComplexError) showAsPlainText();
        else if (!(e instanceof DOMException && e.name === 'AbortError')) console.error('编辑器创建失败', e);
      },
    );

    return () => {
      removed = true;
      if (reportTimer) window.clearTimeout(reportTimer);
      reportTimer = 0;
      gone.abort();
      scroller?.removeEventListener('scroll', onScroll);
      paneResized?.disconnect();
      if (tableFrame) cancelAnimationFrame(tableFrame);
      if (typeFrame) cancelAnimationFrame(typeFrame);
      table = null;
      const p = propsRef.current;
      const made = editorRef.current;
      if (made && !pending && !failed) {
        flushMarkdown();
        try {
          (p.onFinalMarkdown ?? p.onMarkdown)(tabId, getMarkdown(made));
        } catch {
          /* the tab keeps its text */
        }
      }
      p.onReady?.(emptyPaneHandle);
      editorRef.current = null;
      if (made) {
        forgetOpenRun(made.ctx);
        made.destroy().catch(() => {});
      }
    };
    // The pane is built once per tab id; its key changes for a rebuild.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tabId]);

  useEffect(() => {
    const slots = programPlugins();
    if (!editor) return;
    slots.setFocusModeEnabled?.(!!props.focusMode);
    try {
      slots.refreshFocusMode?.(viewOf(editor));
    } catch {
      /* the editor is gone */
    }
  }, [editor, props.focusMode]);

  const percent = progress ? Math.round((progress.done / progress.total) * 100) : 0;
  return (
    <div className="editor-pane-wrap" ref={wrapRef}>
      {toolbarPos && editor ? <TableToolbar editor={editor} top={toolbarPos.top} left={toolbarPos.left} /> : null}
      <div className="editor-host" ref={hostRef} style={plainText !== null ? { display: 'none' } : undefined} />
      {plainText !== null ? <PlainTextView text={plainText} /> : null}
      {!editor && plainText === null ? (
        <div className="pane-loading">
          <div className="pane-spinner" />
          <span>正在打开文档…</span>
        </div>
      ) : null}
      {progress ? (
        <div className="pane-loading-badge">
          <span>{`正在载入文档… ${percent}%（可切换到其他文档继续工作）`}</span>
          <div className="pane-progress">
            <div style={{ width: `${(progress.done / progress.total) * 100}%` }} />
          </div>
        </div>
      ) : null}
      {loadError ? (
        <div className="pane-load-error" role="alert">
          {`文档载入不完整，已设为只读，未改动原文：${loadError}`}
        </div>
      ) : null}
    </div>
  );
}
