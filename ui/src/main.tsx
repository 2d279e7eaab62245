// The page's entry: one store, then the frame.
performance.mark("script-start");
import "./styles.css";
import { render } from "preact";
import { App } from "./App";
import { invoke, listen } from "./bridge";
import { StoreContext } from "./context";
import { Store } from "./store";

const store = new Store({ invoke, listen });
void store.start();

render(
  <StoreContext.Provider value={store}>
    <App />
  </StoreContext.Provider>,
  document.getElementById("app")!,
);
performance.mark("rendered");
requestAnimationFrame(() => performance.mark("frame"));
