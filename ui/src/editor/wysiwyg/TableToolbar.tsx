// The table tool bar, drawn by the pane above the table that holds the cursor.
import { Fragment, type MouseEvent } from 'react';
import { Tooltip } from '../../common/Tooltip';
import { editorCommands } from './editorCommands';
import { type Editor } from './editorSetup';

interface ToolbarButton {
  label: string;
  tip: string;
  run: (editor: Editor) => void;
  sepAfter?: boolean;
}

const BUTTONS: ToolbarButton[] = [
  { label: '＋行', tip: '在下方新增行', run: editorCommands.addRowAfter },
  { label: '＋列', tip: '在右侧新增列', run: editorCommands.addColAfter },
  { label: '删行', tip: '删除当前行', run: editorCommands.deleteRow },
  { label: '删列', tip: '删除当前列', run: editorCommands.deleteCol, sepAfter: true },
  { label: '左齐', tip: '列左对齐', run: (e) => editorCommands.setAlign(e, 'left') },
  { label: '居中', tip: '列居中', run: (e) => editorCommands.setAlign(e, 'center') },
  { label: '右齐', tip: '列右对齐', run: (e) => editorCommands.setAlign(e, 'right'), sepAfter: true },
  { label: '删表', tip: '删除整个表格', run: editorCommands.deleteTable },
];

export interface TableToolbarProps {
  editor: Editor;
  top: number;
  left: number;
}

// Pressing a button keeps the focus in the editor.
const keepFocus = (e: MouseEvent) => e.preventDefault();

export function TableToolbar({ editor, top, left }: TableToolbarProps) {
  return (
    <div className="table-toolbar" role="toolbar" aria-label="表格工具" style={{ top, left }}>
      {BUTTONS.map((b) => (
        <Fragment key={b.label}>
          <Tooltip label={b.tip}>
            <button type="button" aria-label={b.tip} onMouseDown={keepFocus} onClick={() => b.run(editor)}>
              {b.label}
            </button>
          </Tooltip>
          {b.sepAfter ? <span className="tt-sep" aria-hidden="true" /> : null}
        </Fragment>
      ))}
    </div>
  );
}
