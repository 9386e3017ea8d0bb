// The overlays of the window, drawn from the dialogs state in the one
// stacking order of `OVERLAY_ORDER` (later ones above earlier ones), with the
// notice and the editor's context menu in their places among them. The
// window's own dialogs are drawn here; a feature draws its dialogs itself,
// either from the data they were opened with (`drawers`) or, when it keeps
// their state too, as drawn (`registered`).
import { AppearanceDialog, type AppearanceDialogProps } from '../appearance/AppearanceDialog';
import { ExternalChangeDialog } from '../dialogs/ExternalChangeDialog';
import { RecoveryDialog } from '../dialogs/RecoveryDialog';
import { AboutDialog, ConfirmDialog, ErrorDialog, InfoDialog, PromptDialog, QuitDialog } from '../dialogs/generic';
import type { ClosePrompt, Documents } from '../editor/documents';
import { EncodingDialog, SaveChangesDialog } from '../editor/documentsDialogs';
import { type TabsAction, type TabsState } from '../editor/tabs';
import { Fragment, useEffect, useRef, type ReactNode } from 'react';
import {
  closeModal,
  OVERLAY_ORDER,
  type ModalData,
  type ModalDrawer,
  type ModalDrawers,
  type ModalKind,
  type ModalsAction,
  type ModalsState,
  type OverlaySlot,
} from './modals';
import type { UiPreferences } from '../common/preferences';
import { ShortcutSettingsDialog } from './ShortcutSettingsDialog';
import { useStoreSelector, type Store } from '../common/store';
import { whyAsked, type OutsideChanges } from './outsideChanges';
import type { CloseRequestApi } from './useCloseRequest';
import { askedAtQuit } from './closeRequest';
import type { DraftsApi } from './useDrafts';

export interface ModalLayerProps {
  modals: Store<ModalsState, ModalsAction>;
  tabs: Store<TabsState, TabsAction>;
  docs: Documents;
  quit: CloseRequestApi;
  drafts: DraftsApi;
  watch: OutsideChanges;
  shortcutOverrides: UiPreferences['shortcuts'];
  setPrefs(updater: (p: UiPreferences) => UiPreferences): void;
  /** What the appearance dialog shows and does (its closing is the layer's). */
  appearance: Omit<AppearanceDialogProps, 'onClose'>;
  /** The dialogs their features draw from the data they were opened with. */
  drawers: ModalDrawers<FeatureDrawnKind>;
  /** Dialogs whose state their feature keeps, drawn as given while open. */
  registered: { gitSettings: ReactNode; uploadProgress: ReactNode };
  /** The notice and the editor's context menu, in their places among the dialogs. */
  slots: Record<OverlaySlot, ReactNode>;
}

/** The dialogs a feature draws, from the window's dialogs state. */
export type FeatureDrawnKind = 'exportOpen' | 'link' | 'imageLink' | 'imageSize' | 's3Settings';

const sameList = (a: string[], b: string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

const askedTitles = (s: TabsState) => askedAtQuit(s.tabs).map((t) => t.title);

/**
 * A question names the documents its answers act on, as they are now. Once
 * none is left unsaved (an autosave ended while it showed) it has nothing to
 * ask: `proceed` does what the user asked, with nothing to save. True then
 * (the question shows nothing).
 */
function useGoneWhenNothingAsked(titles: string[], proceed: () => Promise<unknown> | void): boolean {
  const nothingAsked = titles.length === 0;
  const proceedRef = useRef(proceed);
  proceedRef.current = proceed;
  useEffect(() => {
    if (nothingAsked) void proceedRef.current();
  }, [nothingAsked]);
  return nothingAsked;
}

function LiveQuitDialog({ tabs, quit, onCancel }: { tabs: ModalLayerProps['tabs']; quit: CloseRequestApi; onCancel: () => void }) {
  const titles = useStoreSelector(tabs, askedTitles, sameList);
  const { saveAndQuit } = quit;
  if (useGoneWhenNothingAsked(titles, saveAndQuit)) return null;
  return (
    <QuitDialog
      titles={titles}
      onCancel={onCancel}
      onDiscardAndQuit={() => void quit.discardAndQuit()}
      onSaveAndQuit={() => void quit.saveAndQuit()}
    />
  );
}

function LiveSaveChangesDialog({ tabs, docs, prompt, onCancel }: {
  tabs: ModalLayerProps['tabs'];
  docs: Documents;
  prompt: ClosePrompt;
  onCancel: () => void;
}) {
  const titles = useStoreSelector(tabs, () => docs.dirtyAmong(prompt.ids).map((t) => t.title), sameList);
  // As the quit question: once none of its tabs is unsaved, they close as asked.
  if (useGoneWhenNothingAsked(titles, () => docs.saveAndClose(prompt))) return null;
  return (
    <SaveChangesDialog
      titles={titles}
      onCancel={onCancel}
      onDiscard={() => docs.discardAndClose(prompt)}
      onSave={() => void docs.saveAndClose(prompt)}
    />
  );
}

function LiveRecoveryDialog({ drafts }: { drafts: DraftsApi }) {
  const items = useStoreSelector(drafts.offer, (o) => o);
  return (
    <RecoveryDialog
      items={items}
      onRestore={(d) => void drafts.restoreDraft(d)}
      onDiscard={drafts.discardDraft}
      onClose={drafts.hideOffer}
    />
  );
}

function LiveExternalChangeDialog({ tabs, watch, queue }: { tabs: ModalLayerProps['tabs']; watch: OutsideChanges; queue: string[] }) {
  const tabId = queue[0];
  const title = useStoreSelector(tabs, (s) => s.tabs.find((t) => t.id === tabId)?.title ?? null);
  if (title === null) return null;
  return (
    <ExternalChangeDialog
      title={title}
      why={whyAsked.get(tabId)}
      onReload={() => void watch.reloadDiskVersion(tabId)}
      onKeepMine={() => void watch.keepMine(tabId)}
      onSaveAs={() => void watch.saveMineAs(tabId)}
    />
  );
}

export function ModalLayer(p: ModalLayerProps) {
  const { modals, tabs, docs, quit, drafts, watch, shortcutOverrides, setPrefs, appearance } = p;
  const m = useStoreSelector(modals, (s) => s);
  const own: ModalDrawers<Exclude<ModalKind, FeatureDrawnKind>> = {
    gitSettings: () => p.registered.gitSettings,
    uploadProgress: () => p.registered.uploadProgress,
    recovery: () => <LiveRecoveryDialog drafts={drafts} />,
    conflict: (queue) => <LiveExternalChangeDialog tabs={tabs} watch={watch} queue={queue} />,
    quit: (_open, close) => <LiveQuitDialog tabs={tabs} quit={quit} onCancel={close} />,
    prompt: (spec, close) => <PromptDialog {...spec} onSubmit={spec.submit} onCancel={close} />,
    confirm: (spec, close) => <ConfirmDialog {...spec} onConfirm={spec.onOk} onCancel={close} />,
    saveChanges: (prompt, close) => <LiveSaveChangesDialog tabs={tabs} docs={docs} prompt={prompt} onCancel={close} />,
    about: (_open, close) => <AboutDialog onClose={close} />,
    shortcuts: (_open, close) => (
      <ShortcutSettingsDialog
        overrides={shortcutOverrides ?? {}}
        onChange={(next) => setPrefs((q) => ({ ...q, shortcuts: next }))}
        onClose={close}
      />
    ),
    appearance: (_open, close) => <AppearanceDialog {...appearance} onClose={close} />,
    info: (info, close) => <InfoDialog title={info.title} message={info.message} onClose={close} />,
    error: (message, close) => <ErrorDialog message={message} onClose={close} />,
    encoding: (pending) => (
      <EncodingDialog pending={pending} onCancel={docs.cancelEncodingSave} onConfirm={() => void docs.confirmEncodingSave()} />
    ),
  };
  const drawers: ModalDrawers = { ...own, ...p.drawers };
  const draw = <K extends ModalKind>(kind: K, data: ModalData[K] | undefined) =>
    data === undefined ? null : (drawers[kind] as ModalDrawer<K>)(data, () => modals.dispatch(closeModal(kind)));
  return (
    <>
      {OVERLAY_ORDER.map((k) => (
        <Fragment key={k}>{k === 'notice' || k === 'editorContextMenu' ? p.slots[k] : draw(k, m[k])}</Fragment>
      ))}
    </>
  );
}
