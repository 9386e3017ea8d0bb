// A document the editor cannot show, opened read-only as its plain text, under
// a notice that says why. Nothing here can change the text.
//
// Only the rows near the viewport are in the page: every row has one fixed
// height and is never wrapped (a long line scrolls sideways), so the rows to
// draw follow from the scroll position by arithmetic, and no text of any
// shape, however deeply indented, makes the page lay out more than a screen.
// Copying maps the selection back onto the text, so a selection that reaches
// past the drawn rows (select all) copies the text it covers, exactly.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { TOO_COMPLEX_NOTICE } from './parsedDocument';
import { leadingBlanks, plainTextRows, rowWindow, type RowWindow, type TextRows } from './plainTextPieces';
import './plainTextView.css';

/** Row height before the first measure (the style sheet's height at zoom 1). */
const DEFAULT_ROW_PX = 22;

interface Viewport {
  scrollTop: number;
  height: number;
  rowHeight: number;
}

export function PlainTextView({ text }: { text: string }) {
  const rows = useMemo(() => plainTextRows(text), [text]);
  const bodyRef = useRef<HTMLDivElement>(null);
  const probeRef = useRef<HTMLDivElement>(null);
  const [port, setPort] = useState<Viewport>({ scrollTop: 0, height: 800, rowHeight: DEFAULT_ROW_PX });
  const win = rowWindow(port.scrollTop, port.height, port.rowHeight, rows.count);

  const measure = useCallback(() => {
    const body = bodyRef.current;
    const probe = probeRef.current;
    if (!body || !probe) return;
    const rowHeight = probe.getBoundingClientRect().height || DEFAULT_ROW_PX;
    setPort((p) => {
      const next = { scrollTop: body.scrollTop, height: body.clientHeight || p.height, rowHeight };
      return sameWindow(p, next, rows.count) ? p : next;
    });
  }, [rows]);

  useLayoutEffect(() => {
    measure();
  }, [measure]);

  useEffect(() => {
    const body = bodyRef.current;
    const probe = probeRef.current;
    if (!body || !probe) return;
    let frame = 0;
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(() => ((frame = 0), measure()));
    };
    body.addEventListener('scroll', schedule, { passive: true });
    // the viewport's size, and the row's height at another zoom
    const resized = new ResizeObserver(schedule);
    resized.observe(body);
    resized.observe(probe);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      body.removeEventListener('scroll', schedule);
      resized.disconnect();
    };
  }, [measure]);

  useEffect(() => {
    const onCopy = (e: ClipboardEvent) => {
      const body = bodyRef.current;
      const sel = document.getSelection();
      if (!body || !sel || sel.rangeCount === 0 || sel.isCollapsed || !e.clipboardData) return;
      const range = sel.getRangeAt(0);
      if (!range.intersectsNode(body)) return;
      const from = pointOffset(body, text.length, range.startContainer, range.startOffset);
      const to = pointOffset(body, text.length, range.endContainer, range.endOffset);
      e.clipboardData.setData('text/plain', text.slice(from, Math.max(from, to)));
      e.preventDefault();
    };
    document.addEventListener('copy', onCopy);
    return () => document.removeEventListener('copy', onCopy);
  }, [text]);

  return (
    <div className="plain-text-view" data-complete="true" data-rows={rows.count}>
      <div className="plain-text-notice" role="status">
        {TOO_COMPLEX_NOTICE}
      </div>
      <div className="plain-text-body" ref={bodyRef} aria-readonly="true" tabIndex={0}>
        <div className="plain-text-sizer" style={{ height: `${win.height}px` }}>
          <div className="plain-text-rows" style={{ top: `${win.top}px` }}>
            {drawnRows(text, rows, win)}
          </div>
        </div>
        <div className="plain-text-row plain-text-probe" ref={probeRef} aria-hidden="true">
          0
        </div>
      </div>
    </div>
  );
}

function drawnRows(text: string, rows: TextRows, win: RowWindow) {
  const out = [];
  for (let i = win.first; i < win.last; i++) {
    const from = rows.start(i);
    const blanks = leadingBlanks(text, rows, i);
    const skip = blanks?.chars ?? 0;
    out.push(
      <div className="plain-text-row" key={i} data-from={from}>
        {blanks ? <span className="plain-text-blanks" data-chars={blanks.chars} style={{ width: `${blanks.columns}ch` }} /> : null}
        {text.slice(from + skip, rows.end(i))}
      </div>,
    );
  }
  return out;
}

/** Whether two viewports draw the same rows at the same place. */
function sameWindow(a: Viewport, b: Viewport, count: number): boolean {
  if (a.height !== b.height || a.rowHeight !== b.rowHeight) return false;
  const wa = rowWindow(a.scrollTop, a.height, a.rowHeight, count);
  const wb = rowWindow(b.scrollTop, b.height, b.rowHeight, count);
  return wa.first === wb.first && wa.last === wb.last && wa.top === wb.top;
}

/** Characters of the text that a drawn part of a row stands for: a gap of blanks stands for its blanks. */
const partLength = (n: Node) => (n instanceof HTMLElement && n.dataset.chars !== undefined ? Number(n.dataset.chars) : n.textContent?.length ?? 0);

const rowLength = (row: HTMLElement) => [...row.childNodes].reduce((sum, n) => sum + partLength(n), 0);

/** A selection boundary inside a drawn row, as an offset from the row's start. */
function offsetInRow(row: HTMLElement, node: Node, offset: number): number {
  let before = 0;
  if (node === row) {
    for (let k = 0; k < offset && k < row.childNodes.length; k++) before += partLength(row.childNodes[k]);
    return before;
  }
  // the part of the row that holds the boundary, and the parts before it
  let part: Node = node;
  while (part.parentNode !== row) part = part.parentNode!;
  for (let n = part.previousSibling; n; n = n.previousSibling) before += partLength(n);
  if (part.nodeType === Node.TEXT_NODE) return before + Math.min(offset, partLength(part));
  return before + (offset === 0 ? 0 : partLength(part));
}

/**
 * The text offset of a selection boundary: inside a drawn row, the row's
 * start plus the offset in it; between drawn rows, the next row's start;
 * before the text's body, 0; after it, the text's end.
 */
function pointOffset(body: HTMLElement, length: number, node: Node, offset: number): number {
  if (body.contains(node)) {
    const el = node instanceof Element ? node : node.parentElement;
    const row = el?.closest('.plain-text-row:not(.plain-text-probe)') as HTMLElement | null;
    if (row && body.contains(row)) return Number(row.dataset.from) + offsetInRow(row, node, offset);
    if (node instanceof Element && node.classList.contains('plain-text-rows') && node.children.length > 0) {
      const child = node.children[Math.min(offset, node.children.length - 1)] as HTMLElement;
      const from = Number(child.dataset.from);
      return offset < node.children.length ? from : from + rowLength(child);
    }
    // the body or the scroll area itself: before its first child is the text's start
    return offset === 0 ? 0 : length;
  }
  const around = document.createRange();
  around.selectNode(body);
  return around.comparePoint(node, offset) < 0 ? 0 : length;
}
