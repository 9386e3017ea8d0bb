// The editor's code as one loadable piece (see editorCode.ts).
export * as commands from './wysiwyg/editorCommands';
export * as pane from './pane/EditorPane';
