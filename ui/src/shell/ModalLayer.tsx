// The dialogs of the window, drawn from the dialogs state in their stacking
// order (later ones above earlier ones). The controller passes what each
// dialog's answers do.
import { AboutDialog, ConfirmDialog, ErrorDialog, InfoDialog, PromptDialog, QuitDialog } from '../dialogs/generic';
import type { ClosePrompt, Documents } from '../editor/documents';
import { EncodingDialog, SaveChangesDialog } from '../editor/documentsDialogs';
import { isDirty, type TabsAction, type TabsState } from '../editor/tabs';
import { closeModal, type ModalsAction, type ModalsState } from './modals';
import type { UiPreferences } from './preferences';
import { ShortcutSettingsDialog } from './ShortcutSettingsDialog';
import { useStoreSelector, type Store } from './store';
import type { CloseRequestApi } from './useCloseRequest';

export interface ModalLayerProps {
  modals: Store<ModalsState, ModalsAction>;
  tabs: Store<TabsState, TabsAction>;
  docs: Documents;
  quit: CloseRequestApi;
  shortcutOverrides: UiPreferences['shortcuts'];
  setPrefs(updater: (p: UiPreferences) => UiPreferences): void;
}

const sameList = (a: string[], b: string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

const dirtyTitlesWithPath = (s: TabsState) => s.tabs.filter((t) => t.path && isDirty(t)).map((t) => t.title);

function LiveQuitDialog({ tabs, quit, onCancel }: { tabs: ModalLayerProps['tabs']; quit: CloseRequestApi; onCancel: () => void }) {
  const titles = useStoreSelector(tabs, dirtyTitlesWithPath, sameList);
  return (
    <QuitDialog
      titles={titles}
      onCancel={onCancel}
      onDiscardAndQuit={quit.discardAndQuit}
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

export function ModalLayer({ modals, tabs, docs, quit, shortcutOverrides, setPrefs }: ModalLayerProps) {
  const m = useStoreSelector(modals, (s) => s);
  const close = (kind: keyof ModalsState) => () => modals.dispatch(closeModal(kind));
  return (
    <>
      {m.quit && <LiveQuitDialog tabs={tabs} quit={quit} onCancel={close('quit')} />}
      {m.prompt && <PromptDialog {...m.prompt} onSubmit={m.prompt.submit} onCancel={close('prompt')} />}
      {m.confirm && <ConfirmDialog {...m.confirm} onConfirm={m.confirm.onOk} onCancel={close('confirm')} />}
      {m.saveChanges && <LiveSaveChangesDialog tabs={tabs} docs={docs} prompt={m.saveChanges} onCancel={close('saveChanges')} />}
      {m.about && <AboutDialog onClose={close('about')} />}
      {m.shortcuts && (
        <ShortcutSettingsDialog
          overrides={shortcutOverrides ?? {}}
          onChange={(next) => setPrefs((p) => ({ ...p, shortcuts: next }))}
          onClose={close('shortcuts')}
        />
      )}
      {m.info && <InfoDialog title={m.info.title} message={m.info.message} onClose={close('info')} />}
      {m.error !== undefined && <ErrorDialog message={m.error} onClose={close('error')} />}
      {m.encoding && (
        <EncodingDialog
          pending={m.encoding}
          onCancel={docs.cancelEncodingSave}
          onConfirm={() => void docs.confirmEncodingSave()}
        />
      )}
    </>
  );
}
