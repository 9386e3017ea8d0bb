// The document of the welcome tab every window starts with.
export const WELCOME_TITLE = '欢迎';

export const WELCOME_DOCUMENT = [
  '# 欢迎使用 vantorel',
  '',
  '这是阶段 1 的桌面骨架：标题栏、菜单、标签页、侧边栏、状态栏与编辑器已经接通，**打开 → 编辑 → 保存**全链路可用。',
  '',
  '## 现在可以试',
  '',
  '- 文件菜单：新建、打开文件、打开文件夹、保存、另存为',
  '- 段落/格式菜单与快捷键：Ctrl+1~6 标题、Ctrl+B 加粗、Ctrl+Shift+Q 引用',
  '- 左侧大纲：点击标题定位；文件页签需要先打开文件夹',
  '- 视图菜单：源码模式、深色主题、侧边栏开关、缩放',
  '',
  '试着输入 `# ` 加空格，或 `- [ ] ` 开始一个任务列表。',
  '',
].join('\n');
