// Diagrams for exported pages: the diagram library set up for one export, and
// the conversion of a drawn diagram to a PNG picture.
import { loadMermaid } from '../diagrams/loadMermaid';

/** The library, initialised for one export. A canvas drawn from HTML labels
 *  (foreignObject) is tainted in the web view, so diagrams meant to become
 *  pictures draw their labels as SVG text. */
export async function diagramRenderer(forPicture: boolean): Promise<(id: string, code: string) => Promise<string>> {
  const mermaid = await loadMermaid();
  mermaid.initialize({
    startOnLoad: false,
    theme: 'default',
    securityLevel: 'strict',
    htmlLabels: !forPicture,
    flowchart: { htmlLabels: !forPicture },
  });
  return async (id, code) => {
    const { svg } = await mermaid.render(id, code);
    return svg;
  };
}

/** Java-style 32-bit text hash over UTF-16 code units. */
export function stringHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return h;
}

/** The SVG drawn at twice its natural size on white, as a PNG "data:" address;
 *  null on any failure. */
export function svgToPngDataUrl(svg: string): Promise<string | null> {
  return new Promise((resolve) => {
    try {
      const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml;charset=utf-8' }));
      const img = new Image();
      const done = (v: string | null) => {
        URL.revokeObjectURL(url);
        resolve(v);
      };
      img.onload = () => {
        try {
          const w = Math.max(1, Math.round((img.naturalWidth || 300) * 2));
          const h = Math.max(1, Math.round((img.naturalHeight || 150) * 2));
          const canvas = document.createElement('canvas');
          canvas.width = w;
          canvas.height = h;
          const ctx = canvas.getContext('2d');
          if (!ctx) return done(null);
          ctx.fillStyle = '#ffffff';
          ctx.fillRect(0, 0, w, h);
          ctx.drawImage(img, 0, 0, w, h);
          done(canvas.toDataURL('image/png'));
        } catch {
          done(null);
        }
      };
      img.onerror = () => done(null);
      img.src = url;
    } catch {
      resolve(null);
    }
  });
}
