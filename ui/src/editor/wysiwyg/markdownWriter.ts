// The writer that turns editor nodes into a Markdown syntax tree: it runs the
// schema's `toMarkdown` runners exactly as the kit's serialiser state does
// (runners receive it in that state's place), but finds the runner of a node
// or mark type through a table made once per schema instead of scanning every
// type for every node. The schema's `match` functions test the type name
// only, so the first type found for a node type holds for all its nodes.
import type { Mark, MarkType, Node as PMNode, NodeType, Schema, Fragment } from '@milkdown/kit/prose/model';
import type { MarkdownNode, SerializerState } from '@milkdown/kit/transformer';

type JSONRecord = Record<string, unknown>;
type WritableType = NodeType | MarkType;

interface ToMarkdownSpec {
  match: (target: PMNode & Mark) => boolean;
  runner: (state: SerializerState, target: PMNode & Mark, node?: PMNode) => boolean | void;
}

class Element {
  constructor(
    public type: string,
    public children?: MarkdownNode[],
    public value?: string,
    public props: JSONRecord = {},
  ) {}

  push(node: MarkdownNode): void {
    if (!this.children) this.children = [];
    this.children.push(node);
  }
}

interface OpenMark {
  mark: Mark;
  /** Whether the mark can span several nodes (value marks such as inline code cannot). */
  spanning: boolean;
}

/** Which type writes each node or mark type: one table per schema. */
class RunnerTable {
  private readonly candidates: WritableType[];
  private readonly found = new Map<WritableType, ToMarkdownSpec>();

  constructor(schema: Schema) {
    // The same types in the same order as the kit's serialiser tries them.
    this.candidates = Object.values({ ...schema.nodes, ...schema.marks }) as WritableType[];
  }

  specFor(target: PMNode | Mark): ToMarkdownSpec {
    let spec = this.found.get(target.type);
    if (spec) return spec;
    const type = this.candidates.find((t) => (t.spec.toMarkdown as ToMarkdownSpec).match(target as PMNode & Mark));
    if (!type) throw new Error(`no Markdown writer for the type "${target.type.name}"`);
    spec = type.spec.toMarkdown as ToMarkdownSpec;
    this.found.set(target.type, spec);
    return spec;
  }
}

const tables = new WeakMap<Schema, RunnerTable>();

function tableOf(schema: Schema): RunnerTable {
  let table = tables.get(schema);
  if (!table) tables.set(schema, (table = new RunnerTable(schema)));
  return table;
}

const isFragment = (x: PMNode | Fragment): x is Fragment => Object.prototype.hasOwnProperty.call(x, 'size');

export class MarkdownWriter {
  readonly schema: Schema;
  private readonly table: RunnerTable;
  private elements: Element[] = [];
  private openMarks: OpenMark[] = [];

  constructor(schema: Schema) {
    this.schema = schema;
    this.table = tableOf(schema);
  }

  size = (): number => this.elements.length;

  top = (): Element | undefined => this.elements[this.elements.length - 1];

  private push(node: MarkdownNode): void {
    this.top()?.push(node);
  }

  private close(): Element {
    const el = this.elements.pop();
    if (!el) throw new Error('the Markdown writer closed more nodes than it opened');
    return el;
  }

  private get asState(): SerializerState {
    return this as unknown as SerializerState;
  }

  private runProseNode(node: PMNode): void {
    this.table.specFor(node).runner(this.asState, node as PMNode & Mark);
  }

  private runProseMark(mark: Mark, node: PMNode): boolean | void {
    return this.table.specFor(mark).runner(this.asState, mark as PMNode & Mark, node);
  }

  /** Marks already open keep their nesting and stay open; new ones follow by priority. */
  private orderMarks(marks: readonly Mark[]): Mark[] {
    const priority = (x: Mark) => (x.type.spec.priority as number | undefined) ?? 50;
    const rest = [...marks].sort((a, b) => priority(a) - priority(b));
    const continuing: Mark[] = [];
    for (const { mark } of this.openMarks) {
      const index = rest.findIndex((x) => x.eq(mark));
      if (index >= 0) continuing.push(...rest.splice(index, 1));
    }
    return continuing.concat(rest);
  }

  /** Closes the open marks that do not go on into `next`, from the first outer one that ends. */
  private closeEndedMarks(next?: PMNode): void {
    const nextMarks = next?.marks;
    let keep = 0;
    while (keep < this.openMarks.length) {
      const { mark, spanning } = this.openMarks[keep];
      if (spanning && nextMarks?.some((x) => x.eq(mark))) keep++;
      else break;
    }
    for (let i = this.openMarks.length - 1; i >= keep; i--) this.closeMarkNode(this.openMarks[i].mark);
  }

  private runNode(node: PMNode, next?: PMNode): void {
    const marks = this.orderMarks(node.marks);
    if (marks.every((mark) => !this.runProseMark(mark, node))) this.runProseNode(node);
    this.closeEndedMarks(next);
  }

  private mergeChildren(node: MarkdownNode): MarkdownNode {
    const { children } = node;
    if (!children) return node;
    node.children = children.reduce<MarkdownNode[]>((out, child, index) => {
      if (index === 0) return [child];
      const last = out[out.length - 1];
      if (last && last.isMark && child.isMark) {
        const { children: currChildren, ...currRest } = child;
        const { children: prevChildren, ...prevRest } = last;
        if (
          child.type === last.type &&
          currChildren &&
          prevChildren &&
          JSON.stringify(currRest) === JSON.stringify(prevRest)
        ) {
          const merged = { ...prevRest, children: [...prevChildren, ...currChildren] } as MarkdownNode;
          return out.slice(0, -1).concat(this.mergeChildren(merged));
        }
      }
      return out.concat(child);
    }, []);
    return node;
  }

  private markdownNode(element: Element): MarkdownNode {
    const node = { ...element.props, type: element.type } as MarkdownNode;
    if (element.children) node.children = element.children;
    if (element.value) node.value = element.value;
    return node;
  }

  private addNodeAndPush(type: string, children?: MarkdownNode[], value?: string, props?: JSONRecord): MarkdownNode {
    const node = this.mergeChildren(this.markdownNode(new Element(type, children, value, props)));
    this.push(node);
    return node;
  }

  /** Spaces at the edges of a closing mark move outside it. */
  private moveSpaces(element: Element, onPush: () => MarkdownNode): MarkdownNode {
    let startSpaces = '';
    let endSpaces = '';
    const children = element.children;
    if (children) {
      const first = children[0] as (MarkdownNode & { value: string }) | undefined;
      const last = children[children.length - 1] as (MarkdownNode & { value: string }) | undefined;
      if (last && last.type === 'text' && last.value.endsWith(' ')) {
        const trimmed = last.value.trimEnd();
        endSpaces = last.value.slice(trimmed.length);
        last.value = trimmed;
      }
      if (first && first.type === 'text' && first.value.startsWith(' ')) {
        const trimmed = first.value.trimStart();
        startSpaces = first.value.slice(0, first.value.length - trimmed.length);
        first.value = trimmed;
      }
    }
    if (startSpaces.length) this.addNodeAndPush('text', undefined, startSpaces);
    const result = onPush();
    if (endSpaces.length) this.addNodeAndPush('text', undefined, endSpaces);
    return result;
  }

  private closeNodeAndPush(trim = false): MarkdownNode {
    const element = this.close();
    const onPush = () => this.addNodeAndPush(element.type, element.children, element.value, element.props);
    return trim ? this.moveSpaces(element, onPush) : onPush();
  }

  private closeMarkNode(mark: Mark): void {
    let index = -1;
    for (let i = this.openMarks.length - 1; i >= 0; i--) {
      if (this.openMarks[i].mark.eq(mark)) {
        index = i;
        break;
      }
    }
    if (index < 0) return;
    this.openMarks.splice(index, 1);
    this.closeNodeAndPush(true);
  }

  // ---- what runners call ------------------------------------------------------

  openNode = (type: string, value?: string, props?: JSONRecord): this => {
    this.elements.push(new Element(type, undefined, value, props));
    return this;
  };

  closeNode = (): this => {
    this.closeNodeAndPush();
    return this;
  };

  addNode = (type: string, children?: MarkdownNode[], value?: string, props?: JSONRecord): this => {
    this.addNodeAndPush(type, children, value, props);
    return this;
  };

  withMark = (mark: Mark, type: string, value?: string, props?: JSONRecord): this => {
    if (this.openMarks.some((x) => x.mark.eq(mark))) return this;
    this.openMarks.push({ mark, spanning: value == null });
    return this.openNode(type, value, { ...props, isMark: true });
  };

  closeMark = (mark: Mark): this => {
    this.closeMarkNode(mark);
    return this;
  };

  next = (nodes: PMNode | Fragment): this => {
    if (isFragment(nodes)) {
      nodes.forEach((node, _offset, index) => this.runNode(node, nodes.maybeChild(index + 1) ?? undefined));
      return this;
    }
    this.runNode(nodes);
    return this;
  };

  /** Closes every open node; the outermost is the result. */
  build = (): MarkdownNode => {
    let doc: MarkdownNode;
    do doc = this.closeNodeAndPush();
    while (this.size());
    if (!doc.children) doc.children = [];
    return doc;
  };
}

/** The syntax-tree nodes one top-level block of a document writes as. */
export function blockTree(schema: Schema, block: PMNode): MarkdownNode[] {
  const writer = new MarkdownWriter(schema);
  writer.openNode('root');
  writer.next(block);
  return writer.build().children ?? [];
}
