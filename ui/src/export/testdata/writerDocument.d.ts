// The benches' generator of a writer's document (bench/writer_document.mjs).
declare module '*/bench/writer_document.mjs' {
  export function writerDocument(size: number): string;
}
