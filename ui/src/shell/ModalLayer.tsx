// The overlays of the window, drawn from the dialogs state in the one
// stacking order of `OVERLAY_ORDER` (later ones above earlier ones), with the
// notice and the editor's context menu in their places among them. The
// controller passes what each dialog's answers do; a feature that keeps its
// dialog's state itself hands the dialog in as drawn (`registered`).
import { AppearanceDialog, type AppearanceDialogProps } from '../appearance/AppearanceDialog';
import { ExternalChangeDialog } from '../dialogs/ExternalChangeDialog';
import { ExportDialog } from '../export/ExportDialog';
import { ImageLinkDialog, ImageSizeDialog, LinkDialog } from '../dialogs/EditorDialogs';
import { RecoveryDialog } from '../dialogs/RecoveryDialog';
import { AboutDialog, ConfirmDialog, ErrorDialog, InfoDialog, PromptDialog, QuitDialog } from '../dialogs/generic';
import type { ClosePrompt, Documents } from '../editor/documents';
import { EncodingDialog, SaveChangesDialog } from '../editor/documentsDialogs';
import { isDirty, type TabsAction, type TabsState } from '../editor/tabs';
import { Fragment, type ReactNode } from 'react';
import { closeModal, OVERLAY_ORDER, type ModalKind, type ModalsAction, type ModalsState, type OverlaySlot } from './modals';
import type { UiPreferences } from '../common/preferences';
import { ShortcutSettingsDialog } from './ShortcutSettingsDialog';
import { S3SettingsDialog } from '../images/S3SettingsDialog';
import { s3SaveDeps, saveS3Settings } from '../images/s3Settings';
import { useStoreSelector, type Store } from '../common/store';
import type { OutsideChanges } from './outsideChanges';
import type { CloseRequestApi } from './useCloseRequest';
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
  /** What the export dialog's buttons do. */
  exporting: {
    exportHtml(mode: 'relative' | 'embed'): void;
    copyAsHtml(): void;
    print(): void;
  };
  /** What the link dialog's answer does. */
  onLinkSubmit: (href: string) => void;
  /** What the image link and image size dialogs' answers do. */
  imageDialogs: { submitImageLink(src: string, href: string): void; submitImageSize(width: string | null): void };
  s3: UiPreferences['s3'];
  showNotice(text: string): void;
  /** Dialogs whose state their feature keeps, drawn as given while open. */
  registered: { gitSettings: ReactNode; uploadProgress: ReactNode };
  /** The notice and the editor's context menu, in their places among the dialogs. */
  slots: Record<OverlaySlot, ReactNode>;
}

const sameList = (a: string[], b: string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

const dirtyTitlesWithPath = (s: TabsState) => s.tabs.filter((t) => t.path && isDirty(t)).map((t) => t.title);

function LiveQuitDialog({ tabs, quit, onCancel }: { tabs: ModalLayerProps['tabs']; quit: CloseRequestApi; onCancel: () => void }) {
  const titles = useStoreSelector(tabs, dirtyTitlesWithPath, sameList);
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
      onReload={() => void watch.reloadDiskVersion(tabId)}
      onKeepMine={() => void watch.keepMine(tabId)}
      onSaveAs={() => void watch.saveMineAs(tabId)}
    />
  );
}

function LiveExportDialog({ tabs, exporting, onClose }: {
  tabs: ModalLayerProps['tabs'];
  exporting: NonNullable<ModalLayerProps['exporting']>;
  onClose: () => void;
}) {
  const title = useStoreSelector(tabs, (s) => s.tabs.find((t) => t.id === s.activeId)?.title ?? null);
  if (title === null) return null;
  return (
    <ExportDialog
      title={title}
      onExport={exporting.exportHtml}
      onCopy={exporting.copyAsHtml}
      onPrint={exporting.print}
      onClose={onClose}
    />
  );
}

export function ModalLayer(p: ModalLayerProps) {
  const { modals, tabs, docs, quit, drafts, watch, shortcutOverrides, setPrefs, appearance, exporting, onLinkSubmit, imageDialogs, s3, showNotice } = p;
  const m = useStoreSelector(modals, (s) => s);
  const close = (kind: keyof ModalsState) => () => modals.dispatch(closeModal(kind));
  const draw: { [K in ModalKind]: () => ReactNode } = {
    gitSettings: () => p.registered.gitSettings,
    uploadProgress: () => p.registered.uploadProgress,
    recovery: () => <LiveRecoveryDialog drafts={drafts} />,
    conflict: () => <LiveExternalChangeDialog tabs={tabs} watch={watch} queue={m.conflict!} />,
    quit: () => <LiveQuitDialog tabs={tabs} quit={quit} onCancel={close('quit')} />,
    prompt: () => <PromptDialog {...m.prompt!} onSubmit={m.prompt!.submit} onCancel={close('prompt')} />,
    confirm: () => <ConfirmDialog {...m.confirm!} onConfirm={m.confirm!.onOk} onCancel={close('confirm')} />,
    saveChanges: () => <LiveSaveChangesDialog tabs={tabs} docs={docs} prompt={m.saveChanges!} onCancel={close('saveChanges')} />,
    about: () => <AboutDialog onClose={close('about')} />,
    shortcuts: () => (
      <ShortcutSettingsDialog
        overrides={shortcutOverrides ?? {}}
        onChange={(next) => setPrefs((q) => ({ ...q, shortcuts: next }))}
        onClose={close('shortcuts')}
      />
    ),
    appearance: () => <AppearanceDialog {...appearance} onClose={close('appearance')} />,
    exportOpen: () => <LiveExportDialog tabs={tabs} exporting={exporting} onClose={close('exportOpen')} />,
    link: () => <LinkDialog onSubmit={onLinkSubmit} onCancel={close('link')} />,
    imageLink: () => (
      <ImageLinkDialog src={m.imageLink!.src} linkHref={m.imageLink!.href} onSubmit={imageDialogs.submitImageLink} onCancel={close('imageLink')} />
    ),
    imageSize: () => <ImageSizeDialog current={m.imageSize!.width} onSubmit={imageDialogs.submitImageSize} onCancel={close('imageSize')} />,
    s3Settings: () => (
      <S3SettingsDialog
        initial={s3}
        onClose={close('s3Settings')}
        onSave={(values) => {
          close('s3Settings')();
          void saveS3Settings(values, s3SaveDeps(setPrefs, showNotice));
        }}
      />
    ),
    info: () => <InfoDialog title={m.info!.title} message={m.info!.message} onClose={close('info')} />,
    error: () => <ErrorDialog message={m.error!} onClose={close('error')} />,
    encoding: () => (
      <EncodingDialog pending={m.encoding!} onCancel={docs.cancelEncodingSave} onConfirm={() => void docs.confirmEncodingSave()} />
    ),
  };
  return (
    <>
      {OVERLAY_ORDER.map((k) => {
        if (k === 'notice' || k === 'editorContextMenu') return <Fragment key={k}>{p.slots[k]}</Fragment>;
        return m[k] === undefined ? null : <Fragment key={k}>{draw[k]()}</Fragment>;
      })}
    </>
  );
}
