// Task rows with their progress and buttons, as the record, transcode and split views show them.
import type { ComponentChildren } from "preact";
import { openPath, reveal, stopTask } from "./api";
import { useStore } from "./context";
import { orNotice } from "./notices";
import type { TaskRecord } from "./records";
import { commonTexts, fileTexts, splitTexts } from "./texts";
import { Button, Card, Empty, TaskProgress } from "./widgets";

// "sub · text", the joiner only when there is a sub line.
export function subLine(sub: string, text: string): string {
  return sub ? `${sub}${commonTexts.joiner}${text}` : text;
}

export function JobRow(props: {
  task: TaskRecord;
  badge?: ComponentChildren;
  line: string;
  actions: ComponentChildren;
}) {
  return (
    <div class="job" aria-label={props.task.title}>
      <div class="job-main">
        <div class="job-title">
          <span class="ellipsis">{props.task.title}</span>
          {props.badge}
        </div>
        <div class="job-sub ellipsis">{props.line}</div>
        <TaskProgress task={props.task} />
      </div>
      <div class="job-actions">{props.actions}</div>
    </div>
  );
}

export function PlayButton({ path }: { path: string }) {
  return (
    <Button small icon="play" onClick={() => orNotice(() => openPath(path))}>
      {commonTexts.play}
    </Button>
  );
}

export function RevealButton({ path, label }: { path: string; label?: string }) {
  return (
    <Button
      small
      icon="folder"
      aria-label={label ? undefined : commonTexts.reveal}
      onClick={() => orNotice(() => reveal(path))}
    >
      {label}
    </Button>
  );
}

// The latest transcode or split jobs, with cancel while running and the output's buttons after.
export function FileJobs(props: { kind: "transcode" | "split"; title: string; empty: string }) {
  const [{ tasks }] = useStore();
  const jobs = tasks.filter((t) => t.kind === props.kind).slice(0, 8);
  return (
    <Card title={props.title}>
      {jobs.length === 0 ? (
        <Empty>{props.empty}</Empty>
      ) : (
        <div class="jobs">
          {jobs.map((t) => (
            <JobRow
              key={t.id}
              task={t}
              line={subLine(t.sub, t.message)}
              actions={
                t.status === "running" ? (
                  // Cancelling says nothing either way: the task's end shows in its row.
                  <Button small variant="danger" onClick={() => stopTask(t.id).catch(() => undefined)}>
                    {fileTexts.cancel}
                  </Button>
                ) : (
                  t.output &&
                  (props.kind === "transcode" ? (
                    <>
                      <PlayButton path={t.output} />
                      <RevealButton path={t.output} />
                    </>
                  ) : (
                    <RevealButton path={t.output} label={splitTexts.openDir} />
                  ))
                )
              }
            />
          ))}
        </div>
      )}
    </Card>
  );
}
