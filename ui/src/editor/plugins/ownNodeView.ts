// A node view of the program's own that takes the place of whatever view the
// kit's node-view list holds for the same node type.
import { SchemaReady, nodeViewCtx } from '@milkdown/kit/core';
import type { Ctx, MilkdownPlugin } from '@milkdown/kit/ctx';
import type { NodeViewConstructor } from '@milkdown/kit/prose/view';

export function ownNodeView(nodeName: string, make: (ctx: Ctx) => NodeViewConstructor): MilkdownPlugin {
  return (ctx) => async () => {
    await ctx.wait(SchemaReady);
    const view = make(ctx);
    const entry: [string, NodeViewConstructor] = [nodeName, view];
    ctx.update(nodeViewCtx, (list) => [...list.filter(([name]) => name !== nodeName), entry]);
    return () => {
      ctx.update(nodeViewCtx, (list) => list.filter(([name, v]) => name !== nodeName || v !== view));
    };
  };
}
