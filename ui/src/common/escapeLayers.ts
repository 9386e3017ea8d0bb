// Escape closes one thing at a time: the layer opened last. Dialogs and the
// popups inside them (a drop-down's list, a menu) register here while they
// show; one page listener hands an Escape to the newest layer only, so the
// Escape that closes a dialog's open list leaves the dialog standing. An
// Escape some control already handled (default prevented) is left alone;
// the rich editor is no such control: it marks every Escape handled while
// doing nothing with it.
import { useEffect, useRef } from 'react';

type Layer = { readonly onEscape: { current: () => void } };

const layers: Layer[] = [];

function handledElsewhere(e: KeyboardEvent): boolean {
  if (!e.defaultPrevented) return false;
  return !(e.target instanceof Element && e.target.classList.contains('ProseMirror'));
}

function onKeyDown(e: KeyboardEvent): void {
  if (e.key !== 'Escape' || e.isComposing || handledElsewhere(e)) return;
  const top = layers[layers.length - 1];
  if (!top) return;
  e.preventDefault();
  top.onEscape.current();
}

function push(layer: Layer): () => void {
  if (layers.length === 0) document.addEventListener('keydown', onKeyDown);
  layers.push(layer);
  return () => {
    const at = layers.indexOf(layer);
    if (at >= 0) layers.splice(at, 1);
    if (layers.length === 0) document.removeEventListener('keydown', onKeyDown);
  };
}

/** While `active`, an Escape not taken by a newer layer calls `onEscape`
 *  (its latest value). */
export function useEscapeLayer(active: boolean, onEscape: () => void): void {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => (active ? push({ onEscape: latest }) : undefined), [active]);
}

