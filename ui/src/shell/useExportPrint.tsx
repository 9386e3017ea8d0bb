// The controller's export, print and import actions: the export dialog with
// its flows (the feature draws the dialog itself), printing of the active
// document, and import as a new tab. Every flow reads the active tab through
// `takePendingText`.
import { useMemo } from 'react';
import { ExportDialog } from '../export/ExportDialog';
import { writeHtmlClipboard } from '../bridge/clipboard';
import * as platform from '../bridge/platform';
import type { Documents } from '../editor/documents';
import type { EditorAreaApi } from '../editor/pane/editorArea';
import { createTab, type Tab, type TabsAction, type TabsState } from '../editor/tabs';
import { createExportFlows } from '../export/flows';
import { importDocumentFlow } from '../import/importFlow';
import { activePaneState, printDocument } from '../print/printDocument';
import type { MenuActions } from './menus';
import { closeModal, openModal, type ModalDrawers, type ModalsAction, type ModalsState } from './modals';
import type { Feature } from '../common/feature';
import { useStoreSelector, type Store } from '../common/store';

export interface ExportPrintDeps {
  docs: Documents;
  tabs: Store<TabsState, TabsAction>;
  modals: Store<ModalsState, ModalsAction>;
  area: () => EditorAreaApi;
  /** The document theme of a tab: its own override, else the preferred theme. */
  themeOf: (tabId: string) => string;
  writeTextFile(path: string, content: string, keepBom: boolean): Promise<void>;
  showNotice(text: string): void;
  showError(text: string): void;
}

export type ExportPrint = Feature<Pick<MenuActions, 'exportDocument' | 'print' | 'importDocument'>, ModalDrawers<'exportOpen'>>;

/** The export dialog of the active tab, titled with the tab's title. */
function LiveExportDialog({ tabs, onExport, onCopy, onPrint, onClose }: {
  tabs: Store<TabsState, TabsAction>;
  onExport(mode: 'relative' | 'embed'): void;
  onCopy(): void;
  onPrint(): void;
  onClose(): void;
}) {
  const title = useStoreSelector(tabs, (s) => s.tabs.find((t) => t.id === s.activeId)?.title ?? null);
  if (title === null) return null;
  return <ExportDialog title={title} onExport={onExport} onCopy={onCopy} onPrint={onPrint} onClose={onClose} />;
}

export function useExportPrint(d: ExportPrintDeps): ExportPrint {
  const { docs, tabs, modals, area, themeOf, writeTextFile, showNotice, showError } = d;
  return useMemo(() => {
    const activeTab = (): Tab | null => {
      const id = tabs.getState().activeId;
      return id ? docs.takePendingText(id) : null;
    };
    const flows = createExportFlows({
      activeTab,
      themeOf: (tab) => themeOf(tab.id),
      closeDialog: () => modals.dispatch(closeModal('exportOpen')),
      showNotice,
      showError,
      isDesktop: platform.isDesktop,
      pickHtmlSavePath: platform.pickHtmlSavePath,
      writeTextFile,
      statFile: platform.statFile,
      readFileBase64: platform.readFileBase64,
      downloadText: platform.downloadText,
      writeClipboard: writeHtmlClipboard,
    });
    const print = () => {
      modals.dispatch(closeModal('exportOpen'));
      void printDocument({
        hasActiveTab: () => activeTab() !== null,
        sourceMode: () => area().sourceMode,
        // Back to the WYSIWYG editor as the mode switch does: the cursor comes along.
        leaveSourceMode: () => area().toggleSourceMode(),
        editorReady: () => activePaneState().ready,
        fullyLoaded: () => activePaneState().loaded,
        showNotice,
        openPrintDialog: () => void platform.printPage().catch((e: unknown) => showError(String(e))),
      });
    };
    const importDocument = () =>
      void importDocumentFlow({
        isDesktop: platform.isDesktop,
        pickImportFile: platform.pickImportFile,
        readFileBytes: platform.readFileBytes,
        readTextFile: platform.readTextFile,
        browserPickImportFile: platform.browserPickImportFile,
        openTab: (title, content) => tabs.dispatch({ type: 'open', tab: createTab({ title, content }) }),
        showNotice,
        showError,
      });
    return {
      actions: {
        exportDocument: () => {
          if (tabs.getState().activeId) modals.dispatch(openModal('exportOpen', true));
        },
        print,
        importDocument,
      },
      drawers: {
        exportOpen: (_open, close) => (
          <LiveExportDialog
            tabs={tabs}
            onExport={(mode) => void flows.exportHtmlFlow(mode)}
            onCopy={() => void flows.copyAsHtml()}
            onPrint={print}
            onClose={close}
          />
        ),
      },
    };
  }, [docs, tabs, modals, area, themeOf, writeTextFile, showNotice, showError]);
}
