// Tasks view: every task in one table, filtered by kind.
import { useState } from "preact/hooks";
import { clearFinishedTasks, openPath, removeTask, reveal, stopTask } from "../api";
import { useStore } from "../context";
import { formatDuration, formatSize } from "../format";
import { orNotice, toast } from "../notices";
import type { TaskRecord } from "../records";
import { commonTexts, tasksTexts as T } from "../texts";
import { Button, Card, Empty, KindLabel, Segmented, StatusPill, TaskProgress } from "../widgets";

type Filter = "all" | "record" | "transcode" | "split";

function TaskRow({ t }: { t: TaskRecord }) {
  const [, store] = useStore();
  const line = (t.sub ? t.sub + commonTexts.joiner : "") + (t.message || t.output || commonTexts.dash);
  const meta = [t.createdAt];
  if (t.size) meta.push(formatSize(t.size));
  if (t.elapsed) meta.push(formatDuration(t.elapsed));
  return (
    <div class="trow" role="row" aria-label={t.title}>
      <div role="cell">
        <KindLabel kind={t.kind} />
      </div>
      <div role="cell" class="tcell-main">
        <div class="job-title ellipsis">{t.title}</div>
        <div class="job-sub ellipsis" title={t.output || t.message}>
          {line}
        </div>
        <div class="tmeta">{meta.join(commonTexts.joiner)}</div>
      </div>
      <div role="cell">
        <TaskProgress task={t} />
      </div>
      <div role="cell">
        <StatusPill status={t.status} />
      </div>
      <div role="cell" class="tcell-actions">
        {t.status === "running" ? (
          <Button
            small
            variant="danger"
            onClick={() =>
              orNotice(async () => {
                await stopTask(t.id);
                toast("info", T.stopped);
              })
            }
          >
            {commonTexts.stop}
          </Button>
        ) : (
          <>
            {t.output && (
              <>
                <Button
                  small
                  icon="external"
                  title={T.open}
                  aria-label={T.open}
                  onClick={() => orNotice(() => openPath(t.output))}
                />
                <Button
                  small
                  icon="folder"
                  title={commonTexts.reveal}
                  aria-label={commonTexts.reveal}
                  onClick={() => orNotice(() => reveal(t.output))}
                />
              </>
            )}
            <Button
              small
              icon="close"
              title={T.removeRecord}
              aria-label={T.removeRecord}
              onClick={() =>
                orNotice(async () => {
                  await removeTask(t.id);
                  await store.reloadTasks();
                })
              }
            />
          </>
        )}
      </div>
    </div>
  );
}

export function TasksView() {
  const [{ tasks }, store] = useStore();
  const [filter, setFilter] = useState<Filter>("all");
  const rows = filter === "all" ? tasks : tasks.filter((t) => t.kind === filter);

  const clear = () =>
    orNotice(async () => {
      await clearFinishedTasks();
      await store.reloadTasks();
      toast("ok", T.cleared);
    });

  return (
    <div class="stack">
      <Card
        title={T.card}
        hint={T.count(rows.length)}
        right={
          <>
            <Segmented<Filter>
              options={T.filters as { key: Filter; name: string }[]}
              value={filter}
              onChange={setFilter}
            />
            <Button small onClick={clear}>
              {T.clearFinished}
            </Button>
          </>
        }
      >
        {rows.length === 0 ? (
          <Empty>{T.empty}</Empty>
        ) : (
          <div class="table" role="table">
            <div class="trow thead" role="row">
              {T.head.map((h) => (
                <div role="columnheader" key={h}>
                  {h}
                </div>
              ))}
            </div>
            {rows.map((t) => (
              <TaskRow key={t.id} t={t} />
            ))}
          </div>
        )}
      </Card>
    </div>
  );
}
