// The program's node views, handed to the editor set-up: list items and code
// blocks after the indent plugin, and images last, for panes that give an
// image display resolver.
import { registerProgramPlugins } from '../wysiwyg/pluginSlots';
import { codeBlockViewPlugin } from './codeBlockView';
import { imageViewPlugin } from './imageView';
import { listItemViewPlugin } from './listItemView';
import './node-views.css';

registerProgramPlugins({
  afterIndent: [...listItemViewPlugin, ...codeBlockViewPlugin],
  imageView: imageViewPlugin,
});
