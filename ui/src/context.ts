// Hands the one store to the views and re-renders them when it changes.
import { createContext } from "preact";
import { useContext, useEffect, useReducer, useRef } from "preact/hooks";
import type { Store, StoreState } from "./store";

export const StoreContext = createContext<Store | null>(null);

export function useStore(): [StoreState, Store] {
  const store = useContext(StoreContext);
  if (!store) throw new Error("no store");
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const redraw = () => bump(0);
  const drawn = useRef(store.state);
  drawn.current = store.state;
  useEffect(() => {
    const off = store.subscribe(redraw);
    // A change between the render and this subscription would otherwise go unseen.
    if (store.state !== drawn.current) redraw();
    return off;
  }, [store]);
  return [store.state, store];
}
