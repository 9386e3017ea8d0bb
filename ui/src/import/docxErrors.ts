// What the user reads when a Word file cannot be converted: always Chinese,
// with a short cause. The converter's own English text (a zip library's
// "Bug : uncompressed data size mismatch", the engine's "Maximum call stack
// size exceeded.") is never shown.

export const DOCX_FAILED_PREFIX = 'Word 文档无法读取：';

const CAUSES: [RegExp, string][] = [
  [/call stack|too much recursion/i, '文档结构嵌套过深'],
  [/allocation failed|out of memory|invalid (string|array|typed array) length/i, '文档过大，内存不足'],
  [/central directory|zip|uncompressed|compressed|corrupt|crc32|end of data|invalid (stored|code|distance)|inflate|signature/i, '文件已损坏，或不是 Word（.docx）文件'],
  [/main document part|could not find|no such file|word\/document\.xml/i, '文件里没有 Word 正文，不是有效的 .docx 文件'],
  [/xml|unexpected|unclosed|tag|attribute|entity/i, '文档内容的格式有误'],
];

const HAS_CHINESE = /[\u4e00-\u9fff]/;

/** The message for a failed Word import. Our own messages (already Chinese)
 *  keep their words; anything else becomes a short Chinese cause. */
export function docxFailureText(error: unknown): string {
  const raw = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  if (raw.startsWith('Word 文档')) return raw;
  if (HAS_CHINESE.test(raw)) return DOCX_FAILED_PREFIX + raw;
  const cause = CAUSES.find(([re]) => re.test(raw))?.[1] ?? '文档内容无法解析';
  return DOCX_FAILED_PREFIX + cause;
}

export const docxOverBudgetText = (seconds: number) => `${DOCX_FAILED_PREFIX}转换超过 ${seconds} 秒，已停止`;
export const DOCX_WORKER_DIED = `${DOCX_FAILED_PREFIX}转换意外中止（文档可能过大或已损坏）`;
export const DOCX_SUPERSEDED = `${DOCX_FAILED_PREFIX}已被新的导入取代`;
