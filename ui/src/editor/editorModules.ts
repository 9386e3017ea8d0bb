// The editor's code as one loadable piece (see editorCode.ts).
// The text plugins register first: they come before the node views in the
// editor's plugin order.
import './plugins/registerTextPlugins';
import './plugins/registerNodeViews';
import { registerFindEngine } from './pane/findEngine';
import { findMatches, flattenDocText } from './pane/findText';

registerFindEngine({ flattenDocText, findMatches });

export * as commands from './wysiwyg/editorCommands';
export * as pane from './pane/EditorPane';
