// The editor's code as one loadable piece (see editorCode.ts).
import './plugins/registerTextPlugins';
import { registerFindEngine } from './pane/findEngine';
import { findMatches, flattenDocText } from './pane/findText';

registerFindEngine({ flattenDocText, findMatches });

export * as commands from './wysiwyg/editorCommands';
export * as pane from './pane/EditorPane';
