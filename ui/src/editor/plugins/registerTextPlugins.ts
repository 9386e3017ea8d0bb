// Installs the editor's own behaviour plugins at their places in the plugin
// order: after the indent plugin (markers, Tab in code and tables, focus
// mode, placeholder) and after the upload plugin (paste and drop through the
// host, plain paste, Enter after an image, the way out of a last code block
// or table).
import { registerProgramPlugins } from '../wysiwyg/pluginSlots';
import { codeTabPlugin } from './codeTab';
import { emptyPlaceholderPlugin } from './emptyPlaceholder';
import { enterAfterImagePlugin } from './enterAfterImage';
import { focusModePlugin, refreshFocusMode, setFocusModeEnabled } from './focusMode';
import { hostTransferPlugin } from './hostTransfer';
import { leaveLastBlockPlugin } from './leaveLastBlock';
import { plainPastePlugin } from './plainPaste';
import { syntaxRevealPlugin } from './syntaxReveal';
import { tableTabPlugin } from './tableTab';

registerProgramPlugins({
  afterIndent: [syntaxRevealPlugin, codeTabPlugin, tableTabPlugin, focusModePlugin, emptyPlaceholderPlugin],
  afterUpload: [hostTransferPlugin, plainPastePlugin, enterAfterImagePlugin, leaveLastBlockPlugin],
  setFocusModeEnabled,
  refreshFocusMode,
});
